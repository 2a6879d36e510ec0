/*
 * Turns tvsim's command line into the TV's settings. parseArgs walks argv and looks up each word
 * first among the stand-alone flags, then among the options that take the next word as their
 * value. Each handler writes into a Parsed record. A repeated option overwrites its setting,
 * except the CA files and faults, which add up. The environment's install duration is applied
 * before any argument, so --install-duration overrides it. Once every argument is read, parseArgs
 * checks the cross-option rules and builds the trust store from the gathered anchors and time.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "codec.h"

namespace tvsim {

// main prints this after every argument error, and alone for --help, whose error text is empty.
const char kUsage[] =
    "usage: tvsim --state DIR [options]\n"
    "  --listen ADDR:PORT     loopback address to listen on (127.0.0.1:26101; port 0 picks one)\n"
    "  --host-pc ADDR         the only PC address accepted, the TV's Host PC IP (127.0.0.1)\n"
    "  --model NAME           model name shown by 'devices' (UE43RU7400UXRU)\n"
    "  --generation YEAR      firmware generation: 2016, 2019, 2023 (Tizen 7.0), 2025 (Tizen 9.0)\n"
    "                         (2019)\n"
    "  --duid ID              the TV's device id, 10 to 64 letters and digits (TVSIM0DUID001)\n"
    "  --author-ca FILE       PEM trust anchor for author signatures (repeatable)\n"
    "  --distributor-ca FILE  PEM trust anchor for distributor signatures (repeatable)\n"
    "  --verify-time T        check certificates at T (YYYY-MM-DDTHH:MM:SS, UTC) instead of now\n"
    "  --locked               report the TV as locked; it refuses every service\n"
    "  --updated              an older set after the late-2024 update: it demands a distributor\n"
    "                         certificate listing its DUID, as 2023 sets do\n"
    "  --lock-broadcast MODE  send STAT lock-state packets: connect (after the handshake) |\n"
    "                         toggle (also the opposite state during every shell command)\n"
    "  --install-duration S   seconds from 'install start' to 'install completed' (0, or\n"
    "                         TVSIM_INSTALL_DURATION from the environment)\n"
    "  --developer-mode MODE  on | off (bridge port refuses connections) | not-restarted\n"
    "                         (bridge port resets connections) (on)\n"
    "  --info-port PORT       serve device information over HTTP on PORT of the listen address\n"
    "                         (0 picks one; off when not given)\n"
    "  --info-listen ADDR:PORT  serve it on this IPv4 address instead, which need not be\n"
    "                         loopback: only for a network namespace a test made itself\n"
    "  --info-status 401|404  answer device-information requests with this status\n"
    "  --foreign-app ID       an app of ID by another author is installed and cannot be removed\n"
    "  --max-data BYTES       packet limit announced in the handshake (256 to 1048576; 4096 on a\n"
    "                         2016 TV, 262144 on a 2019 one)\n"
    "  --auth known-keys=FILE ask for a key (AUTH) before the handshake: take a token signed by a\n"
    "                         key listed in FILE; add a new public key to FILE once allowed\n"
    "  --auth-confirm-after S|never  seconds until the TV's user allows a new key (0), or never\n"
    "  --fault MODE           close-on-accept | no-handshake | corrupt-header | auth |\n"
    "                         drop-handshake-after-close | drop-handshakes=N | refuse-service |\n"
    "                         refuse-mkdir | refuse-capability | reset-link-instead-of-refusing |\n"
    "                         stall | fail-push |\n"
    "                         forget-install | install:CODE (CODE -1..-7, -11, 116, 118)\n";

namespace {

// What the options gather before the settings are complete: the trust store is made once every
// anchor and the verification time are known.
struct Parsed {
  Config config;
  // PEM texts in command-line order; each --author-ca or --distributor-ca adds one, and none are
  // parsed until the loop in parseArgs ends.
  std::vector<std::string> authorCaPem, distributorCaPem;
  // Set only by --verify-time and handed to TrustStore as it stands.
  std::optional<std::time_t> verifyTime;
};

using Setter = void (*)(Parsed&, const std::string&);

// Reads the whole file in binary and only checks that a certificate header appears somewhere in
// it, so a file holding several certificates or other text as well still passes.
std::string readPem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  if (s.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    throw std::invalid_argument(path + " holds no PEM certificate");
  return s.str();
}

// get_time fills the broken-down fields, and the peek check rejects anything after the seconds, so
// a trailing Z or a zone offset makes the value fail.
std::time_t parseTime(const std::string& t) {
  std::tm tm{};
  std::istringstream in(t);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  if (in.fail() || in.peek() != EOF) throw std::invalid_argument("not a time: " + t);
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return timegm(&tm);
}

// Named faults go into a set, so several --fault options combine and a repeated one changes
// nothing. drop-handshakes and install codes are single settings, and the last one given wins.
void parseFault(const std::string& f, Config& c) {
  static const std::map<std::string, Fault> names = {{"close-on-accept", Fault::CloseOnAccept},
                                                     {"no-handshake", Fault::NoHandshake},
                                                     {"corrupt-header", Fault::CorruptHeader},
                                                     {"auth", Fault::Auth},
                                                     {"drop-handshake-after-close", Fault::DropHandshakeAfterClose},
                                                     {"refuse-service", Fault::RefuseService},
                                                     {"refuse-mkdir", Fault::RefuseMkdir},
                                                     {"refuse-capability", Fault::RefuseCapability},
                                                     {"reset-link-instead-of-refusing", Fault::ResetInsteadOfRefusing},
                                                     {"stall", Fault::Stall},
                                                     {"fail-push", Fault::FailPush},
                                                     {"forget-install", Fault::ForgetInstall}};
  if (auto it = names.find(f); it != names.end()) {
    c.faults.insert(it->second);
    return;
  }
  // rfind at position 0 is a prefix test. The count is whatever follows the 16-character prefix,
  // and an empty or zero count throws.
  if (f.rfind("drop-handshakes=", 0) == 0) {
    auto n = wire::parseDecimal(f.substr(16), 1000);
    if (!n || *n == 0) throw std::invalid_argument("drop-handshakes needs a count from 1 to 1000: " + f);
    c.dropHandshakes = int(*n);
    return;
  }
  // Only the listed codes are taken after the 8-character prefix. "install:-8" or "install:" falls
  // through to the unknown-mode error.
  if (f.rfind("install:", 0) == 0) {
    static const std::map<std::string, int> codes = {{"-1", -1}, {"-2", -2}, {"-3", -3},   {"-4", -4},   {"-5", -5},
                                                     {"-6", -6}, {"-7", -7}, {"-11", -11}, {"116", 116}, {"118", 118}};
    if (auto it = codes.find(f.substr(8)); it != codes.end()) {
      c.installFailure = it->second;
      return;
    }
  }
  throw std::invalid_argument("unknown fault mode: " + f);
}

// A text stod cannot read leaves used at 0 and seconds at -1, so it fails the checks below. NaN
// fails the range test, since every comparison with it is false. The error names
// --install-duration even when the value came from TVSIM_INSTALL_DURATION. For example, "1.5"
// gives 1500 ms.
std::chrono::milliseconds parseSeconds(const std::string& v) {
  std::size_t used = 0;
  double seconds = -1;
  try {
    seconds = std::stod(v, &used);
  } catch (const std::logic_error&) {
  }
  if (used != v.size() || !(seconds >= 0 && seconds <= 600))
    throw std::invalid_argument("--install-duration needs seconds from 0 to 600: " + v);
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::uint32_t parseMaxData(const std::string& v) {
  std::size_t used = 0;
  unsigned long bytes = 0;
  try {
    bytes = std::stoul(v, &used);
  } catch (const std::logic_error&) {
  }
  // stoul accepts leading spaces and a minus sign, turning "-1" into a huge value. Requiring a
  // digit first rejects those. "4k" fails because used stops at 1, and "4096" passes as 4096.
  if (v.empty() || used != v.size() || !std::isdigit(static_cast<unsigned char>(v[0])) ||
      bytes < wire::kMinMaxPayload || bytes > 1024 * 1024)
    throw std::invalid_argument("--max-data needs bytes from 256 to 1048576: " + v);
  return std::uint32_t(bytes);
}

// One word of a fixed set, by name.
template <typename T>
T oneOf(const std::map<std::string, T>& names, const std::string& v, const char* complaint) {
  auto it = names.find(v);
  if (it == names.end()) throw std::invalid_argument(complaint);
  return it->second;
}

void setListen(Parsed& p, const std::string& v) {
  bool anyPort = v.size() > 2 && v.compare(v.size() - 2, 2, ":0") == 0;
  auto t = wire::parseTarget(anyPort ? v.substr(0, v.size() - 2) : v);
  if (!t || t->host.rfind("127.", 0) != 0) throw std::invalid_argument("--listen needs a loopback ADDR:PORT");
  p.config.listenHost = t->host;
  p.config.port = anyPort ? 0 : t->port;
}

void setHostPc(Parsed& p, const std::string& v) {
  // The value must parse as a target yet hold no colon, so a port may not be given with the
  // address.
  if (!wire::parseTarget(v) || v.find(':') != std::string::npos)
    throw std::invalid_argument("--host-pc needs an IPv4 address");
  p.config.hostPc = v;
}

void setGeneration(Parsed& p, const std::string& v) {
  std::string known;
  // The years come from generations() in table order. known collects only the years passed over,
  // which is every year when there is no match.
  for (const auto& g : generations()) {
    if (std::to_string(g.year) == v) {
      p.config.generation = g.year;
      return;
    }
    known += (known.empty() ? "" : ", ") + std::to_string(g.year);
  }
  throw std::invalid_argument("--generation is one of " + known);
}

void setDuid(Parsed& p, const std::string& v) {
  if (v.size() < 10 || v.size() > 64 ||
      !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
    throw std::invalid_argument("--duid needs 10 to 64 letters and digits: " + v);
  p.config.duid = v;
}

void setInfoPort(Parsed& p, const std::string& v) {
  // parseTarget is reused to check the port by putting a dummy address in front of it. "0" is let
  // through even if that parse refuses it, and then stays 0 so that main binds a picked port.
  auto t = wire::parseTarget("0.0.0.0:" + v);
  if (!t && v != "0") throw std::invalid_argument("--info-port needs a port number");
  p.config.infoPort = t ? t->port : 0;
}

void setInfoListen(Parsed& p, const std::string& v) {
  auto t = wire::parseTarget(v);
  if (!t) throw std::invalid_argument("--info-listen needs an IPv4 ADDR:PORT");
  // Sets the port as well as the host, so a later --info-port replaces only the port and an
  // earlier one is overwritten.
  p.config.infoHost = t->host;
  p.config.infoPort = t->port;
}

// The options that take a value, each with what it sets.
const std::map<std::string, Setter>& valueOptions() {
  // Built once on first use. Each handler receives the argument after the option's name, whatever
  // that argument looks like.
  static const std::map<std::string, Setter> options = {
      {"--listen", setListen},
      {"--host-pc", setHostPc},
      {"--model", [](Parsed& p, const std::string& v) { p.config.model = v; }},
      {"--generation", setGeneration},
      {"--duid", setDuid},
      {"--state", [](Parsed& p, const std::string& v) { p.config.stateDir = v; }},
      {"--author-ca", [](Parsed& p, const std::string& v) { p.authorCaPem.push_back(readPem(v)); }},
      {"--distributor-ca", [](Parsed& p, const std::string& v) { p.distributorCaPem.push_back(readPem(v)); }},
      {"--verify-time", [](Parsed& p, const std::string& v) { p.verifyTime = parseTime(v); }},
      {"--lock-broadcast",
       [](Parsed& p, const std::string& v) {
         // The table is built on each call, and any word other than these two throws.
         p.config.lockBroadcast =
             oneOf<LockBroadcast>({{"connect", LockBroadcast::AtConnect}, {"toggle", LockBroadcast::Toggle}}, v,
                                  "--lock-broadcast is connect or toggle");
       }},
      {"--install-duration", [](Parsed& p, const std::string& v) { p.config.installDuration = parseSeconds(v); }},
      {"--developer-mode",
       [](Parsed& p, const std::string& v) {
         p.config.developerMode = oneOf<DeveloperMode>(
             {{"on", DeveloperMode::On}, {"off", DeveloperMode::Off}, {"not-restarted", DeveloperMode::NotRestarted}},
             v, "--developer-mode is on, off or not-restarted");
       }},
      {"--info-port", setInfoPort},
      {"--info-listen", setInfoListen},
      {"--info-status",
       [](Parsed& p, const std::string& v) {
         p.config.infoStatus = oneOf<int>({{"401", 401}, {"404", 404}}, v, "--info-status is 401 or 404");
       }},
      {"--foreign-app", [](Parsed& p, const std::string& v) { p.config.foreignApp = v; }},
      {"--max-data", [](Parsed& p, const std::string& v) { p.config.maxData = parseMaxData(v); }},
      {"--fault", [](Parsed& p, const std::string& v) { parseFault(v, p.config); }},
      {"--auth", [](Parsed& p, const std::string& v) { parseAuthKeys(v, p.config.auth); }},
      {"--auth-confirm-after", [](Parsed& p, const std::string& v) { parseAuthConfirmAfter(v, p.config.auth); }},
  };
  return options;
}

// The options that stand alone.
const std::map<std::string, Setter>& flagOptions() {
  // These handlers ignore their text argument, and parseArgs passes an empty one.
  static const std::map<std::string, Setter> options = {
      {"--locked", [](Parsed& p, const std::string&) { p.config.locked = true; }},
      {"--updated", [](Parsed& p, const std::string&) { p.config.updated = true; }},
  };
  return options;
}

}  // namespace

Config parseArgs(int argc, char** argv) {
  Parsed p;
  // A test suite that starts tvsim through its own harness runs under realistic timing this way.
  if (const char* d = std::getenv("TVSIM_INSTALL_DURATION")) p.config.installDuration = parseSeconds(d);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Flags are looked up before value options, so a word in both tables would be treated as a
    // flag.
    if (auto flag = flagOptions().find(a); flag != flagOptions().end()) {
      flag->second(p, {});
      continue;
    }
    auto option = valueOptions().find(a);
    // --help surfaces as an empty message, which main takes as a cue to print only the usage.
    if (option == valueOptions().end()) throw std::invalid_argument(a == "--help" ? "" : "unknown option: " + a);
    if (i + 1 >= argc) throw std::invalid_argument("missing value: " + a);
    // The value is consumed even if it looks like an option, so "--model --locked" names the model
    // "--locked".
    option->second(p, argv[++i]);
  }
  // Checked after the loop, so --state may appear anywhere on the line.
  if (p.config.stateDir.empty()) throw std::invalid_argument("--state DIR is required");
  const Generation& g = generation(p.config.generation);
  // The check applies only when --max-data was given, and only for a generation whose announced
  // packet limit is fixed. The error quotes that generation's limit.
  if (p.config.maxData && g.fixedMaxPayload)
    throw std::invalid_argument("--max-data does not apply to a " + std::to_string(g.year) + " TV, which announces " +
                                std::to_string(g.maxPayload));
  // Built here, once every anchor and --verify-time are known, so those options may come in any
  // order.
  p.config.trust = TrustStore(p.authorCaPem, p.distributorCaPem, p.verifyTime);
  return std::move(p.config);
}

}  // namespace tvsim
