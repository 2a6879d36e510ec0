/*
 * Drives the installer window. FormCreate fills the local address label and the captions, and
 * langRGClick applies the captions again from langText. BitInstallClick reads the address and
 * series once and runs InstallFromWindow, whose callbacks update the status label, the bar and the
 * series radio. When the TV installs only a widget signed for it, the click then offers the
 * sign-in, and it shows the outcome in the status label and a message box. The constructor binds
 * the fields and handlers listed in Published to the TMAINFORM definition, and every handler reads
 * the control pointers that binding sets. installing_ keeps a second click from starting a nested
 * run.
 */
#include "MainWin.h"

#include "Addresses.h"
#include "Explain.h"
#include "CommandLines.h"
#include "Installation.h"
#include "LangText.h"
#include "SignInFlow.h"

using namespace vcl;

TmainForm* mainForm = nullptr;

// A function-local static, built on the first call and shared by every form after that; each
// string pairs a member with the entry of that name in the form definition.
const TPublished<TmainForm>& TmainForm::Published() {
  static const TPublished<TmainForm> published = TPublished<TmainForm>()
                                                     .Field(L"langRG", &TmainForm::langRG)
                                                     .Field(L"BitInstall", &TmainForm::BitInstall)
                                                     .Field(L"installPB", &TmainForm::installPB)
                                                     .Field(L"ipValLBL", &TmainForm::ipValLBL)
                                                     .Field(L"refreshIpBTN", &TmainForm::refreshIpBTN)
                                                     .Field(L"tvIpEdt", &TmainForm::tvIpEdt)
                                                     .Field(L"ipGB", &TmainForm::ipGB)
                                                     .Field(L"ipNoteLbl", &TmainForm::ipNoteLbl)
                                                     .Field(L"installGB", &TmainForm::installGB)
                                                     .Field(L"tvSeriesRG", &TmainForm::tvSeriesRG)
                                                     .Field(L"tvIpLbl", &TmainForm::tvIpLbl)
                                                     .Field(L"statusLbl", &TmainForm::statusLbl)
                                                     .Field(L"instManualGB", &TmainForm::instManualGB)
                                                     .Field(L"manualLbl", &TmainForm::manualLbl)
                                                     .Method(L"BitInstallClick", &TmainForm::BitInstallClick)
                                                     .Method(L"FormCreate", &TmainForm::FormCreate)
                                                     .Method(L"refreshIpBTNClick", &TmainForm::refreshIpBTNClick)
                                                     .Method(L"tvIpEdtKeyPress", &TmainForm::tvIpEdtKeyPress)
                                                     .Method(L"langRGClick", &TmainForm::langRGClick);
  return published;
}

// tvTmpDir lists the two upload folders in the order of the tvSeriesRG items, so Series() indexes
// it directly.
TmainForm::TmainForm(TComponent* Owner)
    : TForm(Owner, L"TMAINFORM"),
      wgtName(L"Velmora"),
      appId(L"Kx7RmVq2Tz.Velmora"),
      tvTmpDir{Utf8ToString(velmora::kUploadFolders[0]), Utf8ToString(velmora::kUploadFolders[1])} {
  // Connects the members listed in Published to the controls and handlers of the form definition.
  Bind(*this, Published());
}

TmainForm::~TmainForm() = default;

void TmainForm::FormCreate(TObject*) {
  // The address list is filled before the captions, which use whichever language langRG starts
  // with.
  ipValLBL->SetText(GetLocalIpList());
  ApplyLanguage(Lang());
}

void TmainForm::ApplyLanguage(int lang) {
  langRG->SetText(langText->Text(txtLanguage, lang));
  ipGB->SetText(langText->Text(txtPcIp, lang));
  ipNoteLbl->SetText(langText->Text(txtIpNote, lang));
  refreshIpBTN->SetText(langText->Text(txtRefreshIp, lang));
  tvSeriesRG->SetText(langText->Text(txtTvSeries, lang));
  BitInstall->SetText(langText->Text(txtInstallBtn, lang));
  tvIpLbl->SetText(langText->Text(txtTvIp, lang));
  installGB->SetText(langText->Text(txtInstallGroup, lang));
  statusLbl->SetText(langText->Text(txtPrompt, lang));
  instManualGB->SetText(langText->Text(txtManualGroup, lang));
  manualLbl->SetText(langText->Text(txtManual, lang));
}

void TmainForm::langRGClick(TObject*) { ApplyLanguage(Lang()); }

// Any index other than kEnglish, including -1 when nothing is selected, counts as Russian, so only
// the two language values ever come out.
int TmainForm::Lang() const { return langRG->ItemIndex() == velmora::kEnglish ? velmora::kEnglish : velmora::kRussian; }

// Any index other than 0, including -1, picks series 1, so tvTmpDir[series] always stays within
// its two entries.
int TmainForm::Series() const { return tvSeriesRG->ItemIndex() == 0 ? 0 : 1; }

void TmainForm::refreshIpBTNClick(TObject*) { ipValLBL->SetText(GetLocalIpList()); }

void TmainForm::tvIpEdtKeyPress(TObject*, wchar_t& Key) {
  // Setting Key to 0 discards the keystroke; IsAddressKey decides which characters may be typed.
  if (!IsAddressKey(Key)) Key = 0;
}

void TmainForm::BitInstallClick(TObject*) {
  // A click while a run waits on its command lands here through the message dispatch; a
  // nested run would delete the tool and the package under the first one, so it is ignored.
  if (installing_) return;
  // Every setting is taken once, here: a later edit or click changes nothing in this run.
  const std::optional<velmora::Ipv4> address = velmora::Ipv4::Parse(StringToUtf8(tvIpEdt->GetText()));
  const int series = Series();
  if (!address) {
    // An address that does not parse ends the click before any run starts, and the message uses
    // the current language.
    ShowMessage(langText->Text(txtBadIp, Lang()));
    return;
  }
  // Keeps installing_ set for the whole click, including the second run after a sign-in, and
  // clears it on every way out, whether a return or an exception.
  struct TRunMark {
    bool& installing;
    explicit TRunMark(bool& flag) : installing(flag) { installing = true; }
    ~TRunMark() { installing = false; }
  } mark(installing_);

  // The lambda captures by reference, so a second run after the sign-in repeats the same address,
  // series and names; each callback reads Lang() when it is called, so its text follows a language
  // switch made during the run.
  const auto install = [&] {
    return InstallFromWindow(
        {*address, series, StringToUtf8(tvTmpDir[series]), StringToUtf8(wgtName), StringToUtf8(appId)},
        {[this] { statusLbl->SetText(langText->Text(txtInstalling, Lang())); },
         [this](int position) { installPB->SetPosition(position); },
         [this](int tvSeries) {
           // The TV named its series: the radio shows the one the run now uses.
           tvSeriesRG->SetItemIndex(tvSeries);
           // With series 1 chosen and a TV that reports 0, the radio moves to the first item, and
           // the label shows the installing text, then the series text, then the first series
           // name.
           statusLbl->SetText(langText->Text(txtInstalling, Lang()) + langText->Text(txtSeriesFromTv, Lang()) +
                              Utf8ToString(velmora::kSeriesNames[tvSeries]));
         }});
  };
  velmora::RunResult result = install();
  // Once per click: a TV that still refuses after the sign-in is reported as it is.
  if (!result.stopped && result.cause == velmora::Cause::NeedsTvSignature && !result.duid.empty()) {
    const std::optional<velmora::RunResult> again = OfferSignIn(result, *address, Lang(), *statusLbl, install);
    // No result means the sign-in already reported its failure or the window is closing, so the
    // click shows nothing more.
    if (!again) return;
    result = *again;
  }
  if (result.stopped) return;
  const int lang = Lang();
  // For causes that BeforeAnySteps reports, the status label keeps its text; for all others it
  // shows done or failed.
  if (!velmora::BeforeAnySteps(result.cause))
    statusLbl->SetText(langText->Text(result.cause == velmora::Cause::None ? txtDone : txtFailed, lang));
  if (result.cause == velmora::Cause::None) return;
  // Every failure gets the explanation box, including one before any step.
  ShowMessage(Utf8ToString(velmora::ExplainResult(result, *address, lang, "iu.exe", StringToUtf8(kLogFolder))));
}
