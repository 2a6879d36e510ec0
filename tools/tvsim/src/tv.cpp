/*
 * Simulates the TV side of developer-mode commands and package installs, keeping its state on disk
 * under the configured state folder. An fs subfolder mirrors the TV's files, and apps.txt lists
 * installed apps, one escaped, tab-separated line each. parseShell splits a shell text into
 * statements and words and accepts or refuses it. run then executes the program under a mutex so
 * programs never overlap, passing each "0 ..." statement through command to install, uninstall,
 * applist, mkdir and the rest. Installs read the pushed package through localPath, check it with
 * checkPackage and record the app with saveApps, while handshake dropping keeps its own counters
 * under a separate mutex.
 */
#include "tv.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tvsim {

namespace fs = std::filesystem;

namespace {

// Splits a statement into words: spaces separate, double quotes group.
std::vector<std::string> words(const std::string& s) {
  // Quotes are dropped from the word but still mark it as started, so "" yields an empty word; for
  // example echo "a b" c gives the three words echo, a b and c.
  std::vector<std::string> out;
  std::string cur;
  bool in = false, quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      in = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in) out.push_back(cur);
      cur.clear();
      in = false;
    } else {
      cur.push_back(c);
      in = true;
    }
  }
  // The last word has no separator after it, so it is pushed here.
  if (in) out.push_back(cur);
  return out;
}

// Splits on semicolons outside double quotes and keeps the quotes in the text so words can group
// by them. The text after the last semicolon is always a statement, even when empty: "a;" gives a
// and an empty statement, which parseShell skips.
std::vector<std::string> statements(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

// Reads the whole file as raw bytes, since the package check and its hash need them unchanged.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The author key fingerprint of the foreign app: no certificate has it.
const std::string kForeignAuthor(64, '0');

// One field of a line of the installed-apps file: whatever a package's name holds, a line stays
// one app and a tab stays a separator.
std::string escapeField(const std::string& text) {
  // Control bytes, DEL and the percent sign itself become %XX in upper-case hex, so unescapeField
  // can restore them exactly; a tab becomes %09 and % becomes %25, which keeps every app on one
  // line with exactly two tab separators.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

// Inverse of escapeField: a % followed by two hex digits becomes that byte, and any other % is
// kept as it is.
std::string unescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// The foreign app is added only when apps.txt lacks its id, so later starts keep the existing
// entry. Its name is the id after the first dot, so a.b.c gives b.c; an id without a dot is used
// whole, since npos plus one wraps to zero.
Tv::Tv(Config c) : config_(std::move(c)), generation_(generation(config_.generation)) {
  fs::create_directories(fs::path(config_.stateDir) / "fs");
  if (const auto& id = config_.foreignApp) {
    auto apps = loadApps();
    if (std::none_of(apps.begin(), apps.end(), [&](const App& a) { return a.id == *id; })) {
      apps.push_back({.id = *id, .name = id->substr(id->find('.') + 1), .author = kForeignAuthor});
      saveApps(apps);
    }
  }
}

std::uint32_t Tv::maxPayload() const {
  // A generation with a fixed limit ignores the configured maxData.
  if (generation_.fixedMaxPayload) return generation_.maxPayload;
  return config_.maxData.value_or(generation_.maxPayload);
}

// The first dropHandshakes handshakes are dropped. After that, one handshake is dropped after each
// ended link when DropHandshakeAfterClose is set, since linkEnded rearms the flag and this call
// clears it.
bool Tv::dropsHandshake() {
  std::lock_guard<std::mutex> lock(links_);
  if (handshakesDropped_ < config_.dropHandshakes) {
    ++handshakesDropped_;
    return true;
  }
  if (!dropAfterClose_) return false;
  dropAfterClose_ = false;
  return true;
}

void Tv::linkEnded() {
  std::lock_guard<std::mutex> lock(links_);
  dropAfterClose_ = config_.faults.count(Fault::DropHandshakeAfterClose) != 0;
}

std::string Tv::uploadFolder() const { return generation_.uploadFolder; }

std::string Tv::capability() const {
  const Generation& g = generation_;
  // The daemon's keys in its order; a 2016 set names no tool path.
  const std::vector<std::pair<const char*, std::string>> keys = {
      {"secure_protocol", "enabled"},
      {"intershell_support", "disabled"},
      {"filesync_support", g.fileSync},
      {"usbproto_support", "disabled"},
      {"sockproto_support", "enabled"},
      {"rootonoff_support", "disabled"},
      {"zone_support", "disabled"},
      {"multiuser_support", g.namesToolPath ? "enabled" : "disabled"},
      {"cpu_arch", "armv7"},
      {"sdk_toolpath", g.namesToolPath ? g.ownFolder : ""},
      {"profile_name", "tv"},
      {"vendor_name", "Samsung"},
      {"platform_version", g.platformVersion},
      {"product_version", "1.0"},
      {"sdbd_version", g.sdbdVersion},
      {"sdbd_plugin_version", "1.0.0"},
      {"syncwinsz_support", "enabled"},
      {"log_enable", "disabled"},
      {"log_path", "/tmp"},
  };
  // Keys with an empty value are left out, such as sdk_toolpath when the generation names no tool
  // path.
  std::string s;
  for (const auto& [key, value] : keys)
    if (!value.empty()) s += std::string(key) + ":" + value + "\n";
  return s;
}

std::string Tv::sysinfo() const {
  // Five NUL-padded fields of 64 bytes: record version, model, platform name and version, profile.
  std::string record;
  for (std::string field : {std::string("2.2.0"), config_.model, std::string("Tizen"),
                            std::string(generation_.platformVersion), std::string("tv")}) {
    // Each field is cut or padded to 63 bytes and then given a NUL, so the record is always 5 × 64
    // = 320 bytes.
    field.resize(63, '\0');
    record += field + '\0';
  }
  return record;
}

std::optional<std::string> Tv::localPath(const std::string& tvPath, bool forWriting) const {
  // Only absolute paths map; after normalizing, any remaining .. part refuses the path.
  if (tvPath.empty() || tvPath[0] != '/') return std::nullopt;
  fs::path p = fs::path(tvPath).lexically_normal();
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  if (forWriting) {
    const std::string own = generation_.ownFolder, s = p.string();
    // The prefix must end at a separator: with an own folder /x, both /x and /x/y pass, but /xy
    // does not.
    if (s != own && s.rfind(own + "/", 0) != 0) return std::nullopt;
  }
  // The root is dropped from the normalized path, so it lands inside stateDir/fs.
  return (fs::path(config_.stateDir) / "fs" / p.relative_path()).string();
}

std::string Tv::pushRefusal(const std::string& tvPath) const {
  const std::string refused = generation_.refusedFolder, p = fs::path(tvPath).lexically_normal().string();
  // Same prefix rule as localPath: the refused folder itself or anything below it gets the
  // specific message, and everything else gets the generic one.
  if (!refused.empty() && (p == refused || p.rfind(refused + "/", 0) == 0))
    return "You cannot push files to this path.";
  return "Permission denied";
}

std::optional<Program> Tv::parseShell(const std::string& text) {
  Program program;
  for (const auto& st : statements(text)) {
    auto w = words(st);
    // Empty statements, such as one after a trailing semicolon, are skipped. A single statement
    // that starts with neither 0 nor echo refuses the whole text.
    if (w.empty()) continue;
    if (w[0] != "0" && w[0] != "echo") return std::nullopt;
    program.push_back(std::move(w));
  }
  if (program.empty()) return std::nullopt;
  return program;
}

bool Tv::refuses(const Program& program) const {
  // Refusal happens only with the RefuseMkdir fault, and only for a program holding a 0 mkdir
  // statement.
  if (!config_.faults.count(Fault::RefuseMkdir)) return false;
  return std::any_of(program.begin(), program.end(),
                     [](const auto& words) { return words[0] == "0" && words.size() > 1 && words[1] == "mkdir"; });
}

void Tv::run(const Program& program, const Output& out) {
  // Held for the whole program, so a second shell waits while an install sleeps through its
  // duration.
  std::lock_guard<std::mutex> lock(m_);
  int status = 0;
  for (auto& w : program) {
    if (w[0] == "echo") {
      std::string line;
      for (std::size_t i = 1; i < w.size(); ++i) {
        std::string a = w[i];
        // Every $? becomes the previous command's status, so "0 foo; echo $?" prints 127 for the
        // unknown command. An echo itself resets the status to 0.
        for (std::size_t at; (at = a.find("$?")) != std::string::npos;) a.replace(at, 2, std::to_string(status));
        line += (i > 1 ? " " : "") + a;
      }
      out(line + "\n");
      status = 0;
    } else {
      status = command(w, out);
    }
  }
}

int Tv::command(const std::vector<std::string>& w, const Output& out) {
  // A bare 0 gives an empty command, which ends in the unknown-command reply.
  const std::string cmd = w.size() > 1 ? w[1] : "";
  auto usage = [&](const char* args) {
    out("usage: 0 " + cmd + " " + args + "\n");
    return 1;
  };
  if (cmd == "getappinstallpath") {
    out(fs::path(uploadFolder()).parent_path().string() + "\n");
    return 0;
  }
  if (cmd == "vd_appinstall") return w.size() == 4 ? install(w[2], w[3], out) : usage("APPID PATH");
  if (cmd == "vd_appuninstall") return w.size() == 3 ? uninstall(w[2], out) : usage("APPID");
  if (cmd == "applist") return applist(out);
  if (cmd == "getduid") {
    out(config_.duid + "\n");
    return 0;
  }
  if (cmd == "mkdir") return mkdir(w, out);
  if (cmd == "rmfile") {
    if (w.size() != 3) return usage("PATH");
    auto local = localPath(w[2], true);
    std::error_code ec;
    // Only an existing regular file under the writable folder is removed; folders, missing files
    // and refused paths all get the same message.
    if (!local || !fs::is_regular_file(*local) || !fs::remove(*local, ec)) {
      out("rmfile: cannot remove '" + w[2] + "'\n");
      return 1;
    }
    return 0;
  }
  out("0: unknown command '" + cmd + "'\n");
  return 127;
}

// "0 mkdir [-p] DIR": every missing folder on the way is made either way.
int Tv::mkdir(const std::vector<std::string>& w, const Output& out) {
  // The -p form is accepted but changes nothing, since create_directories makes every missing
  // level in both forms.
  const bool parents = w.size() == 4 && w[2] == "-p";
  if (w.size() != 3 && !parents) {
    out("usage: 0 mkdir [-p] DIR\n");
    return 1;
  }
  const std::string& dir = w.back();
  auto local = localPath(dir, true);
  std::error_code ec;
  // The comma operator creates the folders first and then tests the error code; an already
  // existing folder is not an error.
  if (!local || (fs::create_directories(*local, ec), ec)) {
    out("mkdir: cannot create directory '" + dir + "': Permission denied\n");
    return 1;
  }
  return 0;
}

std::vector<Tv::App> Tv::loadApps() const {
  std::vector<App> apps;
  // A missing file simply reads as no apps installed.
  std::ifstream in(fs::path(config_.stateDir) / "apps.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string id, author, name;
    // The name takes the rest of the line, and lines with fewer than three fields are skipped.
    if (std::getline(s, id, '\t') && std::getline(s, author, '\t') && std::getline(s, name))
      apps.push_back({.id = unescapeField(id), .name = unescapeField(name), .author = unescapeField(author)});
  }
  return apps;
}

void Tv::saveApps(const std::vector<App>& apps) const {
  fs::path file = fs::path(config_.stateDir) / "apps.txt";
  {
    // Writes a new file and renames it over the old one, so a reader sees either the whole old
    // list or the whole new one. The inner scope closes and flushes the stream before the rename.
    std::ofstream out(file.string() + ".new", std::ios::trunc);
    for (const auto& a : apps)
      out << escapeField(a.id) << '\t' << escapeField(a.author) << '\t' << escapeField(a.name) << '\n';
  }
  fs::rename(file.string() + ".new", file);
}

int Tv::install(const std::string& id, const std::string& path, const Output& out) {
  auto started = std::chrono::steady_clock::now();
  const std::string tag = "app_id[" + id + "] ";
  out("install " + id + "\npackage_path " + path + "\n");
  // A 2016 set prints this extra line and later no progress.
  if (generation_.silentInstall) out("was_install_app return WAS_TRUE\n");
  out(tag + "install start\n");
  auto finish = [&](const std::string& line) {
    out(tag + line + "\n");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    out("spend time for wascmd is [" + std::to_string(ms.count()) + "]ms\n");
    return 0;  // the TV's shell reports success either way
  };
  auto certificateFailure = [&](int code) {
    return finish("install failed[118, -12], reason: Check certificate error : :" + certificateMessage(code) + ":<" +
                  std::to_string(code) + ">");
  };
  // A forced failure never reads the package: 116 and 118 print their own lines, -11 prints the
  // author mismatch, and any other code prints a certificate error built from certificateMessage.
  if (config_.installFailure) {
    int f = *config_.installFailure;
    if (f == 116) return finish("download failed[116]");
    if (f == 118) return finish("install failed[118]");
    if (f == -11) return finish("install failed[118, -11], reason: Author certificate not match :");
    return certificateFailure(f);
  }
  auto local = localPath(path, false);
  std::error_code ec;
  if (!local || !fs::is_regular_file(*local, ec)) return finish("install failed[118], reason: package file not found");
  std::optional<std::string> device;
  // The distributor must name this device only when the generation demands it or the set is an
  // updated older one.
  if (generation_.demandsDeviceCertificate || config_.updated) device = config_.duid;
  const std::string package = readFile(*local);
  // For tests: which package the TV got (the vendor's, or a copy signed for this TV).
  std::printf("tvsim: installing %s, sha256 %s\n", path.c_str(), sha256Hex(package).c_str());
  std::fflush(stdout);
  PackageCheck check = checkPackage(package, id, config_.trust, device);
  // Code 118 means the package is not installable, and the privilege mismatch gets its own -14
  // pair; any other nonzero code is a certificate error.
  if (check.code == 118) return finish("install failed[118], reason: " + check.reason);
  if (check.code == kPrivilegeLevelMismatch) return finish("install failed[118, -14], reason: " + check.reason);
  if (check.code != 0) return certificateFailure(check.code);
  // Installers may name the package id instead: the app is kept under its application id.
  const std::string& appId = check.appId;
  auto apps = loadApps();
  // An app already kept under this id by a different author blocks the install, comparing the
  // SHA-256 fingerprints of the author certificates.
  for (auto& a : apps)
    if (a.id == appId && a.author != check.authorFingerprint)
      return finish("install failed[118, -11], reason: Author certificate not match :");
  // keep replaces any entry with this id by the new one; with ForgetInstall, the list stays as it
  // was.
  auto keep = [&] {
    if (config_.faults.count(Fault::ForgetInstall)) return;
    std::erase_if(apps, [&](const App& a) { return a.id == appId; });
    apps.push_back({appId, check.appName.empty() ? appId : check.appName, check.authorFingerprint});
    saveApps(apps);
  };
  const auto duration = config_.installDuration;
  if (generation_.silentInstall) {
    // A 2016 set says nothing at all while it installs.
    std::this_thread::sleep_until(started + duration);
    keep();
    return finish("install completed");
  }
  // Progress about once a second, at least four lines, spread over the install duration.
  const int steps = std::clamp(int((duration.count() + 999) / 1000), 4, 100);
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_until(started + duration * i / steps);
    // The app is saved before the last progress line, so it is already listed when 100 appears.
    if (i == steps) keep();
    out(tag + "installing[" + std::to_string(100 * i / steps) + "]\n");
  }
  return finish("install completed");
}

int Tv::uninstall(const std::string& id, const Output& out) {
  auto started = std::chrono::steady_clock::now();
  const std::string tag = "app_id[" + id + "] ";
  out("uninstall " + id + "\n" + tag + "uninstall start\n");
  auto apps = loadApps();
  std::size_t before = apps.size();
  std::erase_if(apps, [&](const App& a) { return a.id == id; });
  // The foreign app is refused even though it is listed. A failure still returns 0, as install
  // does.
  if (apps.size() == before || id == config_.foreignApp) {
    out(tag + "uninstall failed[132]\n");
  } else {
    saveApps(apps);
    out(tag + "uninstall completed\n");
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  out("spend time for wascmd is [" + std::to_string(ms.count()) + "]ms\n");
  return 0;
}

int Tv::applist(const Output& out) {
  const std::string rule = "\t=================================================\n";
  // Each row prints the name before the id, both in single quotes.
  out("\tApplication List for user 5001\n\tUser's Application \n\t Name \t AppID \n" + rule);
  // A name with line breaks or tabs must not make rows of its own.
  auto printable = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    return text;
  };
  for (const auto& a : loadApps()) out("\t'" + printable(a.name) + "'\t '" + printable(a.id) + "'\n");
  out(rule);
  return 0;
}

}  // namespace tvsim
