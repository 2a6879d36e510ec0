// The application object's message pump, as the command runner will use it while it waits.
#include <gtest/gtest.h>

#include "LangText.h"
#include "WindowTestSupport.h"

using namespace vcl;

namespace {

TEST(Application, ProcessMessagesDispatchesWhatIsPendingAndReturns) {
  FormFixture fixture;
  TmainForm& form = fixture.form();
  PostMessageW(form.langRG->ItemHandle(1), BM_CLICK, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(form.langRG->ItemIndex(), 1);
  EXPECT_EQ(WindowText(form.statusLbl->Handle()), langText->Text(txtPrompt, 1));
  EXPECT_FALSE(Application->Terminated());
}

TEST(Application, TheTerminatedFlagIsSetOnceTheQuitIsDispatched) {
  TApplication app;  // a separate object, so the shared one stays usable for other tests
  app.Terminate();
  EXPECT_FALSE(app.Terminated()) << "set when the quit message is taken, not when it is asked for";
  app.ProcessMessages();
  EXPECT_TRUE(app.Terminated());
}

// A message gets its full stop once: one that already ends a sentence keeps its own end.
TEST(Application, TheErrorBoxEndsAMessageWithOneFullStop) {
  struct Case {
    const wchar_t* message;
    const wchar_t* shown;
  } cases[] = {
      {L"Cannot create file iu.exe", L"Cannot create file iu.exe."},
      {L"Resource NOSUCHFILE not found: 1813", L"Resource NOSUCHFILE not found: 1813."},
      {L"\u0424\u0430\u0439\u043b", L"\u0424\u0430\u0439\u043b."},
      {L"Already ends.", L"Already ends."},
      {L"Is the TV on?", L"Is the TV on?"},
      {L"Stop!", L"Stop!"},
      {L"Wait\u2026", L"Wait\u2026"},
      {L"(in brackets)", L"(in brackets)"},
      {L"a comma,", L"a comma,"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << StringToUtf8(c.message);
}

TEST(Application, TitleIsTheProgramsFileName) { EXPECT_EQ(Application->Title(), L"window_tests"); }

}  // namespace
