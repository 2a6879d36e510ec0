// The table of Russian and English texts of the window. Built once by CreateLangText, which the
// entry point (app/Func.cpp) calls first, before it creates the window; only read afterwards.
// The explanations of a failed installation are the installation core's (Explain.h).
#pragma once

#include <vector>

#include "System.h"

enum TTextPair {
  txtInstalling,
  txtLanguage,
  txtPcIp,
  txtIpNote,
  txtRefreshIp,
  txtTvSeries,
  txtInstallBtn,
  txtTvIp,
  txtInstallGroup,
  txtPrompt,
  txtDone,
  txtBadIp,
  txtManualGroup,
  txtManual,
  txtFailed,
  txtSeriesFromTv,  // follows txtInstalling and the series the TV's answer picked
  txtAskSignIn,     // follows the explanation of a TV that installs only a widget signed for it
  txtPairCount
};

// Texts lie pair after pair, each pair's Russian text directly before its English one, so the
// text of a pair in language lang (0 Russian, 1 English) is the Russian entry advanced by lang.
class TLangText {
 public:
  explicit TLangText(std::vector<vcl::String> texts) : texts_(std::move(texts)) {}
  const vcl::String& Text(TTextPair pair, int lang) const {
    return texts_.at(static_cast<size_t>(pair) * 2 + static_cast<size_t>(lang));
  }

 private:
  std::vector<vcl::String> texts_;
};

// Published only once every text is in place; lives until the process ends.
extern const TLangText* langText;

// Builds the table and publishes it in langText; throws what building throws.
void CreateLangText();
