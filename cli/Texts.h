// The command-line installer's own texts in Russian and English; the causes of a failure are
// the core's (velmora::Explain).
#pragma once

#include <string>

namespace cli {

enum Text {
  txtUsage,
  txtBadAddress,    // %1: what was given
  txtMissingFile,   // %1: the file
  txtInstallingTo,  // %1: the address
  txtSeriesGiven,   // %1: the series
  txtSeriesFromTv,  // %1: the series
  txtDone,
  txtFailed,
  txtLogs,  // %1: the folder
  txtStopped,
  txtFindAsking,       // %1: how many addresses
  txtFindNone,         // %1: seconds
  txtFindFound,        // %1: how many TVs, %2: seconds
  txtFindDeveloperOn,  // %1: the Host PC IP
  txtFindDeveloperOff,
  txtFindThisPc,
  txtFindOtherPc,
  txtAskSignIn,  // %1: the TV's DUID
};

// The text in the language (velmora::kRussian, velmora::kEnglish) with %1 and %2 replaced.
std::string Say(Text text, int lang, const std::string& first = std::string(),
                const std::string& second = std::string());

// Russian when --lang says so, else when the locale's message language is Russian (LC_ALL,
// LC_MESSAGES, LANG: the first that is set).
int LanguageOf(const std::string& option);

}  // namespace cli
