#include "Installation.h"

#include <windows.h>

#include "Classes.h"
#include "CommandLines.h"
#include "CommandRunner.h"
#include "Forms.h"
#include "LocalAddresses.h"
#include "Staging.h"
#include "SysUtils.h"

using namespace vcl;

namespace {

constexpr size_t kLogLimit = 1 << 20;

const wchar_t* const kTool = L"iu.exe";

String FullPath(const String& name) {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, buffer, nullptr);
  return length > 0 && length < MAX_PATH ? String(buffer, length) : name;
}

bool IsFolder(const String& name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The window's host of the run. Everything happens in the current folder, which the command
// interpreter inherits: "doLog", the staged "iu.exe" and package.
class TInstallation : public velmora::RunHost {
 public:
  explicit TInstallation(const std::string& wgtName) : package_(Utf8ToString(wgtName) + L".wgt") {}

  // A file named doLog makes the command interpreter skip every redirected command.
  bool MakeLogFolder() override {
    CreateDir(kLogFolder);
    return IsFolder(kLogFolder);
  }
  // cmd.exe follows a link or junction: logs written through one land elsewhere.
  bool LogFolderPrivate() override {
    const DWORD attributes = GetFileAttributesW(kLogFolder);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  // Gone means nothing of that name at all: a folder called stepN.txt would make the step's
  // redirection fail, and the run then blame the tool.
  bool RemoveOldLog(int log) override {
    const String path = StepLogPath(log);
    DeleteIfExists(path);
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  }
  // Whether a new file can be made in the folder: the step log itself, gone again at once.
  bool CanWriteLogs() override {
    HANDLE file = CreateFileW(StepLogPath(velmora::logConnect).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }
  std::string ShownPath(int log) override {
    return StringToUtf8(FullPath(log == velmora::kNoLog ? String(kLogFolder) : StepLogPath(log)));
  }
  std::string ReadLog(int log) override { return ReadFileHead(StepLogPath(log), kLogLimit); }

  std::string NotOurs() override {
    for (const auto& [file, resource] : {std::pair{String(kTool), L"IUFILE"}, std::pair{package_, L"WGTFILE"}})
      if (!HoldsResource(file, resource)) return StringToUtf8(FullPath(file));
    return std::string();
  }
  bool Stage() override {
    DeleteIfExists(kTool);
    DeleteIfExists(package_);
    ExtractResource(kTool, L"IUFILE");
    ExtractResource(package_, L"WGTFILE");
    return true;
  }
  // The tool lets go of iu.exe only once it has ended: a stopped run waits a little for that.
  void RemoveStaged(unsigned patienceMs) override {
    const ULONGLONG until = GetTickCount64() + patienceMs;
    for (;;) {
      DeleteIfExists(kTool);
      DeleteIfExists(package_);
      if ((!FileExists(kTool) && !FileExists(package_)) || GetTickCount64() >= until) return;
      Sleep(100);
    }
  }

  velmora::signing::Bytes VendorPackage() override { return PayloadBytes(L"WGTFILE"); }
  bool StageSignedPackage(velmora::signing::ByteView package) override {
    SaveBytesToFile(package_, package.data(), package.size());
    return true;
  }

  StepEnd RunStep(const velmora::Step& step, unsigned tickMs, const std::function<void()>& tick) override {
    interrupted_ = RunAndWait(InstallCommandLine(step), tickMs, tick);
    return Application->Terminated() ? StepEnd::Stopped : StepEnd::Ended;
  }
  void RunBounded(const velmora::Step& step, unsigned boundMs) override {
    ::RunBounded(InstallCommandLine(step), boundMs);
  }
  // The command interpreter of the interrupted step ends once its tool has: after the server
  // stopped, the tool's connection is gone.
  void EndInterrupted(unsigned boundMs) override {
    interrupted_.WaitBounded(boundMs);
    interrupted_ = TChildProcess();
  }
  bool StopAsked() override { return Application->Terminated(); }
  void Pause(unsigned ms) override {
    RunWhileDispatching([ms] { Sleep(ms); });
  }

  std::vector<velmora::LocalNetwork> LocalNetworks() override {
    std::vector<velmora::LocalNetwork> networks;
    for (const TLocalAddress& local : GetLocalAddresses())
      if (local.version == TIPVersion::IPv4)
        if (const std::optional<velmora::Ipv4> address = velmora::Ipv4::Parse(StringToUtf8(local.address)))
          networks.push_back({*address, local.prefixLength, local.ethernetOrWifi});
    return networks;
  }
  velmora::TvInfo AskTvInfo(velmora::Ipv4 address) override { return AskTvInfoWhileDispatching(address); }
  std::vector<velmora::FoundTv> FindTvs(const std::vector<velmora::LocalNetwork>& local) override {
    std::vector<velmora::FoundTv> found;
    RunWhileDispatching([&] { found = velmora::FindTvs(local); });
    return found;
  }

 private:
  const String package_;
  TChildProcess interrupted_;  // the step's command that a close of the window interrupted
};

}  // namespace

velmora::RunResult InstallFromWindow(velmora::InstallSettings settings, const velmora::RunObserver& observer) {
  TInstallation host(settings.wgtName);
  return velmora::RunInstallation(std::move(settings), host, observer);
}

velmora::TvInfo AskTvInfoWhileDispatching(velmora::Ipv4 address, unsigned boundMs, unsigned short port) {
  velmora::TvInfo info;
  RunWhileDispatching([&] { info = velmora::AskTvInfo(address, port, boundMs); });
  return info;
}
