/*
 * Offers to make the certificates after a run that needs a widget signed for its TV. The Yes/No
 * box shows the core's explanation of the first run followed by the sign-in question. On Yes,
 * MakeTvCertificates runs with TWindowSignInHost, which shows progress in the status label and
 * pumps messages so that the window keeps answering.
 */
#include "SignInFlow.h"

#include <windows.h>

#include "CommandLines.h"
#include "Explain.h"
#include "Forms.h"
#include "LangText.h"
#include "TvCertificates.h"

using namespace vcl;

namespace {

// The sign-in's first lines in the status label; the window keeps answering while it waits,
// and its closing ends the wait.
class TWindowSignInHost : public velmora::signin::SignInHost {
 public:
  explicit TWindowSignInHost(TLabel& status) : status_(status) {}
  void Show(const std::string& text) override {
    // When the text has no newline, find returns npos and substr keeps the whole text.
    status_.SetText(Utf8ToString(text.substr(0, text.find('\n'))));
    // Lets the label repaint and the window answer between sign-in steps.
    Application->ProcessMessages();
  }
  bool KeepWaiting() override {
    Application->ProcessMessages();
    return !Application->Terminated();
  }
  void OpenByHand(const std::string& text) override { ShowMessage(Utf8ToString(text)); }

 private:
  TLabel& status_;
};

bool AskYesNo(const String& text) {
  return MessageBoxW(Application->BoxOwner(), text.c_str(), Application->Title().c_str(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

}  // namespace

std::optional<velmora::RunResult> OfferSignIn(const velmora::RunResult& first, velmora::Ipv4 address, int lang,
                                              TLabel& status, const std::function<velmora::RunResult()>& runAgain) {
  const std::string cause = velmora::ExplainResult(first, address, lang, "iu.exe", StringToUtf8(kLogFolder));
  if (!AskYesNo(Utf8ToString(cause) + L"\n\n" + langText->Text(txtAskSignIn, lang))) return first;
  TWindowSignInHost host(status);
  const velmora::signin::TvCertificatesResult made = velmora::signin::MakeTvCertificates(first.duid, lang, host);
  // Checked before the result, so a closing window reports nothing, even when the certificates
  // were made.
  if (Application->Terminated()) return std::nullopt;
  if (made.kind == velmora::signin::TvCertificatesResult::Kind::Made) {
    status.SetText(Utf8ToString(velmora::signin::ExplainSignIn(made, lang)));
    // The second run's result is returned as it is, even when the TV refuses again.
    return runAgain();
  }
  status.SetText(langText->Text(txtFailed, lang));
  ShowMessage(Utf8ToString(velmora::signin::ExplainSignIn(made, lang)));
  return std::nullopt;
}
