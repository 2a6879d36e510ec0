#include "FakeServices.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace velmora::signin::test {

std::string FakeBrowser() { return SAMSUNGFAKE_DIR "/fake_browser.py"; }

std::string TempFolder(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used unless it is unset or empty. mkdtemp replaces the XXXXXX in place, and the
  // name's folder is created inside.
  std::string folder = std::string(base && *base ? base : "/tmp") + "/velmora-signin-XXXXXX";
  if (!::mkdtemp(folder.data())) ADD_FAILURE() << "mkdtemp";
  folder += "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

FakeSamsung::FakeSamsung(const std::vector<std::string>& options) {
  folder_ = TempFolder("fake");
  const std::string out = folder_ + "/out.txt";
  std::vector<std::string> args{"python3", SAMSUNGFAKE_DIR "/fake_samsung.py", "--dir", folder_};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 1 is opened on out.txt, created or truncated, with mode 0600.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Four throwaway RSA keys: a few seconds on a busy machine.
  for (int i = 0; i < 1200 && url_.empty(); ++i) {
    // Up to 1200 polls 50 ms apart, about 60 seconds, ending as soon as a URL is found.
    const std::string text = ReadText(out);
    const size_t at = text.find("listening on ");
    const size_t end = text.find('\n', at);
    // 13 is the length of "listening on ". The URL runs from there up to the line's newline, so a
    // half-written line is not taken.
    if (at != std::string::npos && end != std::string::npos) url_ = text.substr(at + 13, end - at - 13);
    if (url_.empty()) ::usleep(50 * 1000);
  }
  EXPECT_FALSE(url_.empty()) << "fake_samsung.py did not start";
}

FakeSamsung::~FakeSamsung() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace velmora::signin::test
