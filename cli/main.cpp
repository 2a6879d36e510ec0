// velmora-install: the widget's installation from a terminal, and finding TVs on this PC's
// networks. See "For Linux users" in the README for the exit statuses.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Discovery.h"
#include "Explain.h"
#include "ImportCommand.h"
#include "InstallRun.h"
#include "Posix.h"
#include "Printable.h"
#include "SignInFlow.h"
#include "TerminalHost.h"
#include "Texts.h"

namespace {

enum ExitStatus {
  kInstalled = 0,
  kUsage = 2,
  kBadAddress = 3,
  kUnreachable = 4,  // nothing answers at the address; --find: no TV answered
  kRefused = 5,      // the TV answers but takes no installation from this PC
  kSeries = 6,
  kSignature = 7,
  kSpace = 8,
  kTool = 9,             // the tool did not run, or a file of the installer is missing
  kOther = 10,           // the log folder, a widget the TV did not keep, a cause not found
  kCertificates = 11,    // the certificate pair refused: by --import-certificates, or when signing for a TV
  kBusy = 12,            // another installation runs on this PC; nothing ran
  kTvCertificates = 13,  // the TV installs only a widget signed for it with certificates listing its DUID
  // 14 to 16: the sign-in for that TV's certificates failed (SignInFlow.h)
};

int ExitStatusOf(velmora::Cause cause) {
  using velmora::Cause;
  switch (cause) {
    case Cause::None: return kInstalled;
    case Cause::AnotherInstallation: return kBusy;
    case Cause::TvUnreachable: return kUnreachable;
    case Cause::AskDeviceInfo:
    case Cause::AuthRequired:
    case Cause::KeyNotAllowed:
    case Cause::DeveloperModeOff:
    case Cause::OtherHostPc:
    case Cause::NotInEffect:
    case Cause::NoConnectionUnexplained:
    case Cause::Locked: return kRefused;
    case Cause::WrongSeries: return kSeries;
    case Cause::AuthorMismatch:
    case Cause::ClockWrong:
    case Cause::PrivilegeLevel:
    case Cause::PackageDamaged: return kSignature;
    case Cause::NeedsTvSignature:
    case Cause::CertificateNotTrusted: return kTvCertificates;
    case Cause::CertificateExpired:
    case Cause::CertificateNotYetValid:
    case Cause::CertificatePassword:
    case Cause::CertificateUnusable: return kCertificates;
    case Cause::NoSpace: return kSpace;
    case Cause::ToolDidNotRun: return kTool;
    case Cause::LogFolderUnusable:
    case Cause::LogFolderShared:
    case Cause::OldLogStuck:
    case Cause::NotOurFile:
    case Cause::PushFailed:
    case Cause::NotKept:
    case Cause::TvDuidUnknown:
    case Cause::SigningFailed:
    case Cause::Unknown: return kOther;
  }
  return kOther;
}

// Tests point the device-information requests at another port; a TV always answers on 8001.
std::uint16_t InfoPort() {
  const char* port = std::getenv("VELMORA_INFO_PORT");
  if (!port || !*port) return velmora::kTvInfoPort;
  const long value = std::strtol(port, nullptr, 10);
  return value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : velmora::kTvInfoPort;
}

// The first of the candidates that exists: where the package puts it relative to the
// executable (so that an unpacked package works wherever it lies), then beside the executable
// (the build tree). The package's own comes first: beside an installed /usr/bin/velmora-install
// lie the other programs on PATH, one of which may be called iu.
std::string Find(const char* name, const char* packaged) {
  const std::string folder = cli::ExecutableFolder();
  std::error_code error;
  for (const std::string& path : {folder + "/" + packaged + "/" + name, folder + "/" + name})
    if (std::filesystem::is_regular_file(path, error)) return path;
  return folder + "/" + packaged + "/" + name;
}

void Print(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

class Bar {
 public:
  explicit Bar(bool terminal) : terminal_(terminal) {}
  ~Bar() { End(); }
  void Show(int position) {
    if (position == shown_) return;
    shown_ = position;
    if (!terminal_) {
      std::printf("%d%%\n", position);
    } else {
      constexpr int kWidth = 40;
      std::string bar(position * kWidth / 100, '#');
      bar.resize(kWidth, '.');
      std::printf("\r[%s] %3d%%", bar.c_str(), position);
    }
    std::fflush(stdout);
  }
  // Ends the bar's line before any other output.
  void End() {
    if (terminal_ && shown_ >= 0) std::fputs("\n", stdout);
    shown_ = -1;
  }

 private:
  bool terminal_;
  int shown_ = -1;
};

int FindTvs(int lang) {
  const std::vector<velmora::LocalNetwork> local = cli::LocalNetworks();
  Print(cli::Say(cli::txtFindAsking, lang, std::to_string(velmora::SweepTargets(local).size())));
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<velmora::FoundTv> found = velmora::FindTvs(local, InfoPort());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%.1f", took);
  if (found.empty()) {
    Print(cli::Say(cli::txtFindNone, lang, std::to_string(velmora::kSweepBoundMs / 1000)));
    return kUnreachable;
  }
  Print(cli::Say(cli::txtFindFound, lang, std::to_string(found.size()), seconds));
  for (const velmora::FoundTv& tv : found) {
    // Model and name are what a host on the network chose to send; the Host PC IP was read as
    // an address.
    std::string line = tv.address.Text() + "  " + (tv.info.model.empty() ? "-" : cli::Printable(tv.info.model)) +
                       "  \"" + cli::Printable(tv.info.name) + "\"  ";
    if (tv.info.developerMode)
      line += cli::Say(cli::txtFindDeveloperOn, lang, tv.info.developerIp.Text()) + " " +
              cli::Say(tv.hostPcIsThisPc ? cli::txtFindThisPc : cli::txtFindOtherPc, lang);
    else
      line += cli::Say(cli::txtFindDeveloperOff, lang);
    Print(line);
  }
  return kInstalled;
}

// A sweep holds a socket per address it asks: up to 254 per network.
void AllowManySockets() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= 4096) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 4096 ? 4096 : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

struct CommandLine {
  std::string langOption, logs = "velmora-logs", address, series;
  bool find = false, usage = false, help = false;
  bool signIn = false;      // --sign-in: make the TV's certificates without asking
  bool offerSignIn = true;  // false once they were made in this run
  int seriesIndex = -1;     // of the series given; -1: none given
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "--series" || arg == "--lang" || arg == "--logs";
    if (valued && i + 1 >= argc) {
      c.usage = true;
      break;
    }
    if (arg == "--series")
      c.series = argv[++i];
    else if (arg == "--lang")
      c.langOption = argv[++i];
    else if (arg == "--logs")
      c.logs = argv[++i];
    else if (arg == "--find")
      c.find = true;
    else if (arg == "--sign-in")
      c.signIn = true;
    else if (arg == "--help" || arg == "-h")
      c.help = true;
    else if (arg.rfind("-", 0) == 0 || !c.address.empty())
      c.usage = true;
    else
      c.address = arg;
  }
  for (int s = 0; s < velmora::kSeriesCount; ++s)
    if (c.series == velmora::kSeriesNames[s]) c.seriesIndex = s;
  c.usage = c.usage || (!c.series.empty() && c.seriesIndex < 0) ||
            (!c.langOption.empty() && c.langOption != "ru" && c.langOption != "en") || c.logs.empty() ||
            c.find == !c.address.empty() || (c.find && c.signIn);
  return c;
}

// Shows the run's outcome; returns the exit status.
int Report(const velmora::RunResult& result, const velmora::InstallSettings& settings, const std::string& logs,
           int lang) {
  if (result.stopped) {
    Print(cli::Say(cli::txtStopped, lang));
    return 128 + cli::StopSignal();
  }
  if (result.cause == velmora::Cause::None) {
    Print(cli::Say(cli::txtDone, lang));
    return kInstalled;
  }
  std::error_code error;
  const std::string logFolder = std::filesystem::absolute(logs, error).lexically_normal().string();
  if (!velmora::BeforeAnySteps(result.cause)) Print(cli::Say(cli::txtFailed, lang));
  Print("\n" + velmora::ExplainResult(result, settings.address, lang, "iu", logFolder) + "\n");
  if (!velmora::BeforeAnySteps(result.cause)) Print(cli::Say(cli::txtLogs, lang, logFolder));
  return ExitStatusOf(result.cause);
}

int Install(const CommandLine& c, velmora::Ipv4 address, int lang) {
  velmora::InstallSettings settings;
  settings.address = address;
  settings.series = c.seriesIndex < 0 ? 1 : c.seriesIndex;
  settings.uploadFolder = velmora::kUploadFolders[settings.series];
  const cli::TerminalPaths paths{c.logs, Find("iu", "../lib/velmora-installer"),
                                 Find("Velmora.wgt", "../share/velmora-installer"), InfoPort()};
  for (const std::string& file : {paths.tool, paths.package}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      std::fputs((cli::Say(cli::txtMissingFile, lang, file) + "\n").c_str(), stderr);
      return kTool;
    }
  }
  cli::CatchStopSignals();
  Print(cli::Say(cli::txtInstallingTo, lang, address.Text()));
  std::fflush(stdout);
  Bar bar(cli::OutputIsTerminal());
  const auto say = [&](cli::Text text, int series) {
    bar.End();
    Print(cli::Say(text, lang, velmora::kSeriesNames[series]));
  };
  const velmora::RunResult result = cli::InstallFromTerminal(
      settings, paths,
      {[&] {
         if (c.seriesIndex >= 0) say(cli::txtSeriesGiven, settings.series);
       },
       [&](int position) { bar.Show(position); }, [&](int series) { say(cli::txtSeriesFromTv, series); }});
  bar.End();
  const int status = Report(result, settings, c.logs, lang);
  if (result.cause != velmora::Cause::NeedsTvSignature || result.duid.empty() || !c.offerSignIn) return status;
  const cli::SignInEnd signIn = cli::OfferSignIn(result.duid, c.signIn, lang);
  if (signIn.kind == cli::SignInEnd::Kind::Declined) return status;
  if (signIn.kind == cli::SignInEnd::Kind::Ended) return signIn.status;
  // Once: a TV that still refuses afterwards is reported as it is.
  CommandLine again = c;
  again.offerSignIn = false;
  return Install(again, address, lang);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--import-certificates") == 0)
    return cli::ImportCertificates({argv + 2, argv + argc}, cli::LanguageOf(""), kCertificates);
  const CommandLine c = ReadCommandLine(argc, argv);
  const int lang = cli::LanguageOf(c.langOption);
  if (c.help) {
    std::fputs(cli::Say(cli::txtUsage, lang).c_str(), stdout);
    return kInstalled;
  }
  if (c.usage) {
    std::fputs(cli::Say(cli::txtUsage, lang).c_str(), stderr);
    return kUsage;
  }
  AllowManySockets();
  if (c.find) return FindTvs(lang);
  // The address becomes an argument of the tool and part of a connection's target: nothing
  // but a dotted quad passes, before anything runs.
  const std::optional<velmora::Ipv4> address = velmora::Ipv4::Parse(c.address);
  if (!address) {
    std::fputs((cli::Say(cli::txtBadAddress, lang, c.address) + "\n").c_str(), stderr);
    return kBadAddress;
  }
  return Install(c, *address, lang);
}
