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
#include "Install.h"
#include "Plan.h"
#include "Printable.h"
#include "System.h"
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
  kTool = 9,           // the tool did not run, or a file of the installer is missing
  kOther = 10,         // the log folder, a widget the TV did not keep, a cause not found
  kCertificates = 11,  // --import-certificates: the pair refused or not stored
};

int ExitStatusOf(velmora::Cause cause) {
  using velmora::Cause;
  switch (cause) {
    case Cause::None: return kInstalled;
    case Cause::TvUnreachable: return kUnreachable;
    case Cause::NotConnected:
    case Cause::AuthRequired:
    case Cause::DeveloperModeOff:
    case Cause::OtherHostPc:
    case Cause::NotInEffect:
    case Cause::NoConnection:
    case Cause::Locked: return kRefused;
    case Cause::WrongSeries: return kSeries;
    case Cause::AuthorMismatch:
    case Cause::ClockWrong:
    case Cause::PackageDamaged: return kSignature;
    case Cause::NoSpace: return kSpace;
    case Cause::ToolDidNotRun: return kTool;
    case Cause::LogFolderUnusable:
    case Cause::OldLogStuck:
    case Cause::NotKept:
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

// The first of the candidates that exists: beside the executable (the build tree), then where
// the package puts it relative to it (so that an unpacked package works wherever it lies).
std::string Find(const char* name, const char* packaged) {
  const std::string folder = cli::ExecutableFolder();
  std::error_code error;
  for (const std::string& path : {folder + "/" + name, folder + "/" + packaged + "/" + name})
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
  const std::vector<velmora::LocalAddress> local = cli::LocalAddresses();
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
    // Model, name and Host PC IP are what a host on the network chose to send.
    std::string line = tv.address + "  " + (tv.info.model.empty() ? "-" : cli::Printable(tv.info.model)) + "  \"" +
                       cli::Printable(tv.info.name) + "\"  ";
    if (tv.info.developerMode)
      line += cli::Say(cli::txtFindDeveloperOn, lang, cli::Printable(tv.info.developerIp)) + " " +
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--import-certificates") == 0)
    return cli::ImportCertificates({argv + 2, argv + argc}, cli::LanguageOf(""), kCertificates);
  std::string langOption, logs = "velmora-logs", address, series;
  bool find = false, usage = false, help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "--series" || arg == "--lang" || arg == "--logs";
    if (valued && i + 1 >= argc) {
      usage = true;
      break;
    }
    if (arg == "--series")
      series = argv[++i];
    else if (arg == "--lang")
      langOption = argv[++i];
    else if (arg == "--logs")
      logs = argv[++i];
    else if (arg == "--find")
      find = true;
    else if (arg == "--help" || arg == "-h")
      help = true;
    else if (arg.rfind("-", 0) == 0 || !address.empty())
      usage = true;
    else
      address = arg;
  }
  const int lang = cli::LanguageOf(langOption);
  if (help) {
    std::fputs(cli::Say(cli::txtUsage, lang).c_str(), stdout);
    return kInstalled;
  }
  int seriesIndex = -1;
  for (int s = 0; s < velmora::kSeriesCount; ++s)
    if (series == velmora::kSeriesNames[s]) seriesIndex = s;
  if (usage || (!series.empty() && seriesIndex < 0) ||
      (!langOption.empty() && langOption != "ru" && langOption != "en") || logs.empty() || find == !address.empty()) {
    std::fputs(cli::Say(cli::txtUsage, lang).c_str(), stderr);
    return kUsage;
  }
  AllowManySockets();
  if (find) return FindTvs(lang);
  // The address becomes an argument of the tool and part of a connection's target: nothing
  // but a dotted quad passes, before anything runs.
  if (!velmora::IsTvAddress(address)) {
    std::fputs((cli::Say(cli::txtBadAddress, lang, address) + "\n").c_str(), stderr);
    return kBadAddress;
  }
  cli::InstallOptions options;
  options.address = address;
  options.series = seriesIndex;
  options.logFolder = logs;
  options.tool = Find("iu", "../lib/velmora-installer");
  options.package = Find("Velmora.wgt", "../share/velmora-installer");
  options.infoPort = InfoPort();
  for (const std::string& file : {options.tool, options.package}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      std::fputs((cli::Say(cli::txtMissingFile, lang, file) + "\n").c_str(), stderr);
      return kTool;
    }
  }

  cli::CatchStopSignals();
  Print(cli::Say(cli::txtInstallingTo, lang, address));
  std::fflush(stdout);
  Bar bar(cli::OutputIsTerminal());
  const cli::InstallResult result = cli::Install(
      options, {[&](int s, bool fromTv) {
                  bar.End();
                  Print(cli::Say(fromTv ? cli::txtSeriesFromTv : cli::txtSeriesGiven, lang, velmora::kSeriesNames[s]));
                },
                [&](int position) { bar.Show(position); }});
  bar.End();
  if (result.stopSignal) {
    Print(cli::Say(cli::txtStopped, lang));
    return 128 + result.stopSignal;
  }
  std::error_code error;
  const std::string logFolder = std::filesystem::absolute(logs, error).lexically_normal().string();
  if (result.cause == velmora::Cause::None) {
    Print(cli::Say(cli::txtDone, lang));
    return kInstalled;
  }
  if (result.cause != velmora::Cause::LogFolderUnusable && result.cause != velmora::Cause::OldLogStuck)
    Print(cli::Say(cli::txtFailed, lang));
  velmora::ExplainFields fields{address,
                                result.tv.localAddress,
                                result.tv.developerIp,
                                velmora::kSeriesNames[1 - result.series],
                                result.file,
                                "iu",
                                logFolder};
  Print("\n" + velmora::Explain(result.cause, lang, fields) + "\n");
  if (result.cause != velmora::Cause::LogFolderUnusable && result.cause != velmora::Cause::OldLogStuck)
    Print(cli::Say(cli::txtLogs, lang, logFolder));
  return ExitStatusOf(result.cause);
}
