// The explanations of a failed installation, as both front ends show them.
#include <gtest/gtest.h>

#include <algorithm>

#include "Explain.h"

namespace velmora {
namespace {

// Each is a message box: what happened, a blank line, what to do; English is plain ASCII.
TEST(Explain, EveryCauseHasItsOwnTextInBothLanguages) {
  const ExplainFields fields{"192.168.1.66", "192.168.1.20", "192.168.1.31",  "J,K",         "C:\\Users\\u\\doLog",
                             "iu.exe",       "doLog",        "T7DUID0000001", "no key in it"};
  std::vector<std::string> seen;
  for (int c = static_cast<int>(Cause::LogFolderUnusable); c <= static_cast<int>(Cause::Unknown); ++c) {
    const Cause cause = static_cast<Cause>(c);
    if (cause == Cause::AskDeviceInfo) continue;
    for (int lang : {kRussian, kEnglish}) {
      const std::string text = Explain(cause, lang, fields);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << c << " " << text;
      EXPECT_NE(text.find("\n\n"), std::string::npos) << c;
      EXPECT_EQ(text.find('%'), std::string::npos) << "a field left unfilled: " << text;
      if (lang == kEnglish) {
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) {
          return static_cast<unsigned char>(ch) < 0x80;
        })) << text;
      }
      EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << "two causes share a text: " << text;
      seen.push_back(text);
    }
  }
  EXPECT_NE(Explain(Cause::OtherHostPc, kEnglish, fields).find("(192.168.1.31)"), std::string::npos);
  EXPECT_NE(Explain(Cause::OtherHostPc, kRussian, fields).find("192.168.1.20"), std::string::npos);
  EXPECT_NE(Explain(Cause::OldLogStuck, kRussian, fields).find("C:\\Users\\u\\doLog"), std::string::npos);
  EXPECT_NE(Explain(Cause::WrongSeries, kEnglish, fields).find("\"J,K\" and install"), std::string::npos);
  // A TV that wants a widget signed for it is no fault of the installer's file.
  for (int lang : {kRussian, kEnglish}) {
    const std::string text = Explain(Cause::NeedsTvSignature, lang, fields);
    EXPECT_NE(text.find("DUID T7DUID0000001"), std::string::npos) << text;
    EXPECT_EQ(text.find(lang == kEnglish ? "damaged" : "повреж"), std::string::npos) << text;
  }
  EXPECT_EQ(Explain(Cause::AskDeviceInfo, kEnglish, fields), Explain(Cause::Unknown, kEnglish, fields));
  // The window's names by default; the command-line installer gives its own.
  EXPECT_NE(Explain(Cause::ToolDidNotRun, kEnglish, fields).find("tool iu.exe did not run"), std::string::npos);
  ExplainFields cli = fields;
  cli.tool = "iu";
  cli.logFolder = "/home/u/velmora-logs";
  EXPECT_NE(Explain(Cause::ToolDidNotRun, kEnglish, cli).find("tool iu did not run"), std::string::npos);
  EXPECT_NE(Explain(Cause::Unknown, kRussian, cli).find("папки /home/u/velmora-logs."), std::string::npos);
}

TEST(Explain, TheTvsASweepFound) {
  auto tv = [](const char* address, const char* model) {
    FoundTv found;
    found.address = *Ipv4::Parse(address);
    found.info.kind = TvInfo::Kind::Answered;
    found.info.model = model;
    return found;
  };
  struct Case {
    std::vector<FoundTv> found;
    int lang;
    std::string text;
  } cases[] = {
      {{}, kEnglish, "No TV answered on this PC's networks either."},
      {{tv("192.168.1.23", "UE43RU7400")}, kEnglish, "A TV answers at 192.168.1.23 (UE43RU7400): type that address."},
      {{tv("192.168.1.23", "UE43RU7400"), tv("192.168.1.24", "")},
       kRussian,
       "По адресу 192.168.1.23 (UE43RU7400) отвечает телевизор: введите этот адрес.\n"
       "По адресу 192.168.1.24 отвечает телевизор: введите этот адрес."},
      // The model goes into a message box: a TV may not put text there.
      {{tv("10.0.0.5", "X\n\nCall +1 555 0100"), tv("10.0.0.6", std::string(40, 'A').c_str())},
       kEnglish,
       "A TV answers at 10.0.0.5: type that address.\nA TV answers at 10.0.0.6: type that address."},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainFoundTvs(c.found, c.lang), c.text);
}

}  // namespace
}  // namespace velmora
