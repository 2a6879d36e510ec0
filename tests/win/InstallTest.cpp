// The installation inside the window: the command runner with real child processes, payload
// staging with real resources and files, the address check, the command lines and the reading
// of the install log. The whole installation onto a simulated TV is tested from outside, with
// the real executable (tests/e2e).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>

#include "CommandLines.h"
#include "Explain.h"
#include "Installation.h"
#include "CommandRunner.h"
#include "LangText.h"
#include "Staging.h"
#include "SysUtils.h"
#include "Thread.h"
#include "TempFolder.h"
#include "WindowTestSupport.h"

using namespace vcl;

namespace {

std::wstring ChildPath() {
  wchar_t self[MAX_PATH];
  std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"sleep_child.exe";
}

// "sleep_child.exe MS CODE MARKER" run through the command interpreter, as every step is.
std::wstring Child(int ms, int code, const std::wstring& marker) {
  return L"cmd.exe /c \"\"" + ChildPath() + L"\" " + std::to_wstring(ms) + L" " + std::to_wstring(code) + L" \"" +
         marker + L"\"\"";
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs f on another thread after a delay; joined when the object goes.
class Later {
 public:
  template <class F>
  Later(DWORD delayMs, F f)
      : thread_([delayMs, f] {
          Sleep(delayMs);
          f();
        }) {}

 private:
  winsys::Thread thread_;
};

// Answers the message box that this process shows next: keeps its text and presses OK.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() : thread_([this] { Run(); }) {}
  ~MessageBoxAnswerer() {
    stop_ = true;
    thread_.Join();
  }
  std::wstring Text() const { return text_; }

 private:
  void Run() {
    for (int i = 0; i < 400 && !stop_; ++i, Sleep(25)) {
      HWND box = FindVisibleWindow(GetCurrentProcessId(), L"#32770");
      if (!box) continue;
      wchar_t text[1024] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      text_ = text;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
  }
  std::atomic<bool> stop_{false};
  std::wstring text_;
  winsys::Thread thread_;
};

// ---- the command runner

TEST(RunAndWait, ReturnsOnceTheChildHasEndedWhateverItsStatus) {
  TempFolder dir;
  for (int code : {0, 3}) {
    std::wstring marker = dir.File(L"ended" + std::to_wstring(code));
    RunAndWait(Child(300, code, marker));
    EXPECT_TRUE(Exists(marker)) << "returned before the child with status " << code << " ended";
  }
  RunAndWait(L"cmd.exe /c \"echo made> by-cmd.txt\"");
  EXPECT_TRUE(Exists(dir.File(L"by-cmd.txt"))) << "the child runs in the installer's current directory";
}

// Users run the installer from Downloads, where a cmd.exe may lie: only the system's runs.
TEST(RunAndWait, APlantedCommandInterpreterNeverRuns) {
  TempFolder dir;
  ASSERT_TRUE(CopyFileW(ChildPath().c_str(), dir.File(L"cmd.exe").c_str(), FALSE));
  RunAndWait(L"cmd.exe /c \"echo made> by-cmd.txt\"");
  EXPECT_TRUE(Exists(dir.File(L"by-cmd.txt"))) << "the cmd.exe of the current folder ran instead of the system's";
}

TEST(RunAndWait, ReturnsAtOnceWhenNothingCanStart) {
  for (const wchar_t* line :
       {L"", L"cmd.exe /c \"no-such-program-anywhere.exe\"", L"cmd.exe /c \"\"C:\\no\\such\\folder\\x.exe\" 1\""}) {
    ULONGLONG start = GetTickCount64();
    RunAndWait(line);  // nothing to show, nothing thrown
    EXPECT_LT(GetTickCount64() - start, 5000u) << std::string(line, line + wcslen(line));
  }
}

TEST(RunAndWait, TheWindowAnswersAndRepaintsWhileAChildRuns) {
  FormFixture fixture;
  TmainForm& form = fixture.form();
  form.Show();
  TempFolder dir;
  HWND english = GetWindow(GetWindow(form.langRG->Handle(), GW_CHILD), GW_HWNDNEXT);
  HWND status = form.statusLbl->Handle();
  std::atomic<bool> repainted{false};
  std::atomic<DWORD> answerMs{~0u};
  {
    Later click(300, [&] {
      ULONGLONG start = GetTickCount64();
      DWORD_PTR result;
      SendMessageTimeoutW(form.Handle(), WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
      answerMs = static_cast<DWORD>(GetTickCount64() - start);
      InvalidateRect(status, nullptr, TRUE);
      PostMessageW(english, BM_CLICK, 0, 0);
      for (int i = 0; i < 100 && !repainted; ++i, Sleep(10)) repainted = GetUpdateRect(status, nullptr, FALSE) == FALSE;
    });
    RunAndWait(Child(3000, 0, dir.File(L"ended")));
  }
  EXPECT_LT(answerMs, 1000u) << "a message sent to the window waited for the child";
  EXPECT_TRUE(repainted) << "the status label was not repainted during the wait";
  EXPECT_EQ(form.langRG->ItemIndex(), 1) << "a click during the wait was not handled";
  form.langRG->SetItemIndex(0);
}

TEST(RunAndWait, TheTerminatedFlagEndsTheWaitAfterTheDispatch) {
  TApplication quitting;  // a separate object, so the shared one stays usable for other tests
  TApplication* shared = Application;
  Application = &quitting;
  TempFolder dir;
  std::wstring marker = dir.File(L"ended");
  {
    DWORD ui = GetCurrentThreadId();
    Later quit(200, [ui] { PostThreadMessageW(ui, WM_QUIT, 0, 0); });
    RunAndWait(Child(3000, 0, marker));
  }
  Application = shared;
  EXPECT_TRUE(quitting.Terminated());
  EXPECT_FALSE(Exists(marker)) << "the wait went on until the child ended";
  for (int i = 0; i < 200 && !Exists(marker); ++i) Sleep(50);
  EXPECT_TRUE(Exists(marker)) << "the child was ended instead of left running";
}

TEST(RunAndWait, NoConsoleWindowBecomesVisible) {
  TempFolder dir;
  std::atomic<int> foreignWindows{0};
  {
    Later look(800, [&] {
      EnumWindows(
          [](HWND hwnd, LPARAM p) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != GetCurrentProcessId() && IsWindowVisible(hwnd)) ++*reinterpret_cast<std::atomic<int>*>(p);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&foreignWindows));
    });
    RunAndWait(Child(1500, 0, dir.File(L"ended")));
  }
  EXPECT_EQ(foreignWindows, 0);
}

// ---- payload staging (the test program carries small packed IUFILE and WGTFILE resources,
// IUFILE_UNPACKED as IUFILE's file is, and a DAMAGEDFILE)

std::string ResourceBytes(const wchar_t* name) {
  HRSRC res = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));
  if (!res) return std::string();
  return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, res))), SizeofResource(nullptr, res));
}

velmora::signing::ByteView AsView(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Message(const Exception& e) { return StringToUtf8(e.Message()); }

TEST(Staging, ReplacesALongerFileByThePayloadExactly) {
  TempFolder dir;
  const std::string file = ResourceBytes(L"IUFILE_UNPACKED");
  ASSERT_GT(file.size(), 1000u);
  ASSERT_NE(ResourceBytes(L"IUFILE"), file) << "the payload is not packed";
  WriteFileBytes(L"iu.exe", std::string(1 << 20, 'x'));
  ExtractResource(L"iu.exe", L"IUFILE");
  ExtractResource(L"iu.exe", L"IUFILE");
  EXPECT_EQ(FileSize(L"iu.exe"), static_cast<long long>(file.size()));
  EXPECT_EQ(ReadFileHead(L"iu.exe", 1 << 20), file);
}

TEST(Staging, FailuresNameTheResourceOrTheFileAndTouchNothing) {
  TempFolder dir;
  WriteFileBytes(L"kept.bin", "old");
  struct Case {
    const wchar_t* file;
    const wchar_t* resource;
    const wchar_t* named;
  } cases[] = {
      {L"kept.bin", L"NOSUCHFILE", L"NOSUCHFILE"},
      {L"made.bin", L"", L"Resource"},
      {L"", L"IUFILE", L"Cannot create file"},
      {L"no-such-folder\\x.bin", L"IUFILE", L"no-such-folder\\x.bin"},
      {L"kept.bin", L"DAMAGEDFILE", L"DAMAGEDFILE is damaged"},
      {L"made.bin", L"DAMAGEDFILE", L"DAMAGEDFILE"},
  };
  for (const Case& c : cases) {
    try {
      ExtractResource(c.file, c.resource);
      ADD_FAILURE() << "no exception for resource " << StringToUtf8(c.resource);
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.named), String::npos) << Message(e);
      EXPECT_GT(e.Message().size(), wcslen(c.named) + 10) << "no reason given";
    }
  }
  EXPECT_EQ(ReadFileHead(L"kept.bin", 100), "old");
  EXPECT_FALSE(Exists(L"made.bin"));
}

// Every damage is named as such, whether the stream, the stated size or the checksum shows it.
TEST(Staging, ADamagedPayloadIsRefusedWithItsReason) {
  const std::string packed = ResourceBytes(L"IUFILE"), file = ResourceBytes(L"IUFILE_UNPACKED");
  ASSERT_GT(packed.size(), 100u);
  const velmora::signing::Bytes unpacked = UnpackPayload(AsView(packed), L"IUFILE");
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), file);
  const auto withByte = [&](size_t at, char value) {
    std::string damaged = packed;
    damaged[at] = value;
    return damaged;
  };
  const auto withSize = [&](std::uint32_t size) {
    std::string damaged = packed;
    for (int i = 0; i < 4; ++i) damaged[i] = static_cast<char>(size >> 8 * i);
    return damaged;
  };
  const size_t middle = packed.size() / 2;
  struct Case {
    const char* damage;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"shorter than its header", packed.substr(0, 7), "shorter than its header"},
      {"no stream", packed.substr(0, 8), "states more bytes than its stream can hold"},
      {"the stream cut short", packed.substr(0, packed.size() - 20), "ends too early"},
      {"a size one more", withSize(file.size() + 1), "fewer bytes"},
      {"a size one less", withSize(file.size() - 1), "more bytes"},
      {"a size of 4 GB", withSize(0xFFFFFFFF), "states more bytes than its stream can hold"},
      {"another CRC-32", withByte(5, static_cast<char>(packed[5] ^ 1)), "CRC-32 does not match"},
      {"a byte changed in the stream", withByte(middle, static_cast<char>(packed[middle] ^ 0x10)), ""},
  };
  for (const Case& c : cases) {
    try {
      UnpackPayload(AsView(c.bytes), L"IUFILE");
      ADD_FAILURE() << c.damage << ": unpacked";
    } catch (const Exception& e) {
      EXPECT_EQ(Message(e).rfind("Resource IUFILE is damaged: ", 0), 0u) << c.damage << ": " << Message(e);
      EXPECT_NE(Message(e).find(c.reason), std::string::npos) << c.damage << ": " << Message(e);
    }
  }
}

// Only a readable file with other bytes than the payload's file is the user's.
TEST(Staging, HoldsResourceComparesWithTheUnpackedFile) {
  TempFolder dir;
  const std::string file = ResourceBytes(L"IUFILE_UNPACKED");
  std::string oneByteOther = file;
  oneByteOther[file.size() / 2] ^= 1;
  struct Case {
    const char* what;
    bool there;
    std::string bytes;
    bool ours;
  } cases[] = {
      {"nothing there", false, "", true},
      {"our file", true, file, true},
      {"the packed payload", true, ResourceBytes(L"IUFILE"), false},
      {"one byte other", true, oneByteOther, false},
      {"one byte more", true, file + "x", false},
      {"empty", true, "", false},
  };
  for (const Case& c : cases) {
    DeleteIfExists(L"iu.exe");
    if (c.there) WriteFileBytes(L"iu.exe", c.bytes);
    EXPECT_EQ(HoldsResource(L"iu.exe", L"IUFILE"), c.ours) << c.what;
  }
  // An iu.exe still running cannot be read: left to staging, which says why it cannot replace it.
  HANDLE held = CreateFileW(L"iu.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(HoldsResource(L"iu.exe", L"IUFILE"));
  CloseHandle(held);
}

TEST(Staging, DeleteIfExistsIsSilent) {
  TempFolder dir;
  WriteFileBytes(L"gone.bin", "x");
  DeleteIfExists(L"gone.bin");
  DeleteIfExists(L"gone.bin");
  DeleteIfExists(L"");
  EXPECT_FALSE(Exists(L"gone.bin"));
  WriteFileBytes(L"stays.bin", "x");
  SetFileAttributesW(L"stays.bin", FILE_ATTRIBUTE_READONLY);
  DeleteIfExists(L"stays.bin");
  EXPECT_TRUE(Exists(L"stays.bin"));
  SetFileAttributesW(L"stays.bin", FILE_ATTRIBUTE_NORMAL);
}

// ---- the install button

TEST(InstallButton, AToolStillHeldFromAnEarlierRunStopsBeforeAnyCommand) {
  FormFixture fixture;
  TmainForm& form = fixture.form();
  TempFolder dir;
  // As an iu.exe still running from an earlier run holds it: no sharing, so no replacing.
  HANDLE held = CreateFileW(L"iu.exe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetWindowTextW(form.tvIpEdt->Handle(), L"127.0.0.1");
  try {
    form.BitInstallClick(nullptr);
    ADD_FAILURE() << "the installation went on over an iu.exe in use";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(L"iu.exe"), String::npos);
  }
  CloseHandle(held);
  EXPECT_FALSE(Exists(L"doLog\\step1.txt")) << "a command ran";
  EXPECT_EQ(form.installPB->Position(), 0);
  EXPECT_EQ(WindowText(form.statusLbl->Handle()), langText->Text(txtPrompt, 0));
}

TEST(InstallButton, AnAddressThatIsNotADottedQuadIsRejectedAndNothingHappens) {
  FormFixture fixture;
  TmainForm& form = fixture.form();
  TempFolder dir;
  for (int lang : {0, 1}) {
    form.langRG->SetItemIndex(lang);
    // Pasted text skips the key filter: it reaches the field as it is.
    SetWindowTextW(form.tvIpEdt->Handle(), L"1.2.3.4 & del *");
    MessageBoxAnswerer answer;
    form.BitInstallClick(nullptr);
    EXPECT_EQ(answer.Text(), langText->Text(txtBadIp, lang));
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(dir.File(L"*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do entries += wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 0) << "a rejected address created files";
  EXPECT_EQ(form.installPB->Position(), 0);
  form.langRG->SetItemIndex(0);
}

// A folder the logs cannot go to, or an old log that cannot be removed, would make the logs
// lie: the run stops before anything is staged or run, naming the file in the chosen language.
TEST(InstallButton, ALogThatCannotBeWrittenStopsTheRunAndNamesTheFile) {
  FormFixture fixture;
  TmainForm& form = fixture.form();
  struct Case {
    const char* what;
    std::function<HANDLE()> arrange;  // returns a handle to close afterwards, or null
    const wchar_t* named;
    velmora::Cause cause;
  } cases[] = {
      {"a file named doLog",
       [] {
         WriteFileBytes(L"doLog", "not a folder");
         return HANDLE(nullptr);
       },
       L"doLog", velmora::Cause::LogFolderUnusable},
      {"an old step log held open without delete sharing",
       [] {
         CreateDirectoryW(L"doLog", nullptr);
         WriteFileBytes(L"doLog\\step6.txt", "app_id[Kx7RmVq2Tz.Velmora] install completed\r\n");
         return CreateFileW(L"doLog\\step6.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
       },
       L"doLog\\step6.txt", velmora::Cause::OldLogStuck},
  };
  for (int lang : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TempFolder dir;
      HANDLE held = c.arrange();
      form.langRG->SetItemIndex(lang);
      SetWindowTextW(form.tvIpEdt->Handle(), L"127.0.0.1");
      const String status = WindowText(form.statusLbl->Handle());
      MessageBoxAnswerer answer;
      form.BitInstallClick(nullptr);
      const String text = answer.Text();
      if (held) CloseHandle(held);
      EXPECT_EQ(text.substr(0, 20), Utf8ToString(velmora::Explain(c.cause, lang, {})).substr(0, 20));
      EXPECT_NE(text.find(dir.File(c.named)), String::npos) << StringToUtf8(text);
      EXPECT_FALSE(Exists(L"iu.exe")) << "the tool was staged";
      EXPECT_EQ(form.installPB->Position(), 0) << "a step ran";
      EXPECT_EQ(WindowText(form.statusLbl->Handle()), status);
    }
  }
  form.langRG->SetItemIndex(0);
}

// ---- the command lines

TEST(InstallCommands, TheElevenLinesByteForByte) {
  const wchar_t* expected[] = {
      L"cmd.exe /d /c \".\\iu.exe kill-server\"",
      L"cmd.exe /d /c \".\\iu.exe connect 192.168.1.66:26101 > doLog\\step1.txt\"",
      L"cmd.exe /d /c \".\\iu.exe devices > doLog\\step2.txt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 getappinstallpath > doLog\\step3.txt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 vd_appuninstall Kx7RmVq2Tz.Velmora; echo cmd_ret:$?; > doLog\\step4.txt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 mkdir /opt/usr/apps/tmp\"",
      L"cmd.exe /d /c \".\\iu.exe push Velmora.wgt /opt/usr/apps/tmp/Velmora.wgt > doLog\\step5.txt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 vd_appinstall Kx7RmVq2Tz.Velmora /opt/usr/apps/tmp/Velmora.wgt; echo "
      L"cmd_ret:$?; > "
      L"doLog\\step6.txt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 rmfile /opt/usr/apps/tmp/Velmora.wgt\"",
      L"cmd.exe /d /c \".\\iu.exe shell 0 applist > doLog\\step7.txt\"",
      L"cmd.exe /d /c \".\\iu.exe kill-server\"",
  };
  const velmora::Ipv4 tv = *velmora::Ipv4::Parse("192.168.1.66");
  const std::vector<velmora::Step> plan = velmora::InstallPlan({tv, 0, velmora::kUploadFolders[0]});
  ASSERT_EQ(plan.size(), std::size(expected));
  for (size_t step = 0; step < plan.size(); ++step)
    EXPECT_EQ(InstallCommandLine(plan[step]), expected[step]) << "step " << step + 1;
  EXPECT_EQ(InstallCommandLine(velmora::StepWithRole(velmora::InstallPlan({tv, 1, velmora::kUploadFolders[1]}),
                                                     velmora::StepRole::Push)),
            L"cmd.exe /d /c \".\\iu.exe push Velmora.wgt /home/owner/share/tmp/sdk_tools/tmp/Velmora.wgt > "
            L"doLog\\step5.txt\"");
}

// A TV whose service accepts and then says nothing costs the user the bound and no more; one
// that refuses is known at once; one that answers is read by its framing, without waiting for
// the close.
// A listening socket on a free loopback port.
SOCKET Listen(unsigned short& port) {
  SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof at;
  if (bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(server, 4) != 0) return INVALID_SOCKET;
  getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
  port = ntohs(at.sin_port);
  return server;
}

TEST(AskTvInfoWhileDispatching, IsBoundedAndEndsWithTheAnswersFraming) {
  using K = velmora::TvInfo::Kind;
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  unsigned short port = 0;
  SOCKET silent = Listen(port);
  ASSERT_NE(silent, INVALID_SOCKET);
  ULONGLONG start = GetTickCount64();
  const velmora::Ipv4 loopback = *velmora::Ipv4::Parse("127.0.0.1");
  velmora::TvInfo info = AskTvInfoWhileDispatching(loopback, 700, port);
  ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(info.kind, K::Unknown) << "it answered TCP, so something is there";
  EXPECT_EQ(info.localAddress, loopback);
  EXPECT_GE(took, 600u);
  EXPECT_LT(took, 5000u) << "the bound was not kept";
  closesocket(silent);
  EXPECT_EQ(AskTvInfoWhileDispatching(loopback, 700, port).kind, K::NoAnswer);

  // Answers with a counted body and keeps the connection open, as a keep-alive server may.
  SOCKET server = Listen(port);
  ASSERT_NE(server, INVALID_SOCKET);
  const std::string body = R"({"device":{"developerMode":"1","developerIP":"10.0.0.7","modelName":"UE43RU7400"}})";
  winsys::Thread answer([&] {
    SOCKET peer = accept(server, nullptr, nullptr);
    char request[2048];
    if (peer == INVALID_SOCKET || recv(peer, request, sizeof request, 0) <= 0) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send(peer, reply.data(), static_cast<int>(reply.size()), 0);
    Sleep(4000);
    closesocket(peer);
  });
  start = GetTickCount64();
  info = AskTvInfoWhileDispatching(loopback, 5000, port);
  took = GetTickCount64() - start;
  answer.Join();
  closesocket(server);
  EXPECT_EQ(info.kind, K::Answered);
  EXPECT_EQ(info.developerIp.Text(), "10.0.0.7");
  EXPECT_EQ(info.model, "UE43RU7400");
  EXPECT_LT(took, 2000u) << "the request waited for the close instead of the end of the body";
  WSACleanup();
}

}  // namespace
