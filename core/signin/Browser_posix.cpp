#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "Browser.h"

extern char** environ;

namespace velmora::signin {

std::string OpenBrowser(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return "not a web address: " + url;
  const char* chosen = std::getenv("VELMORA_BROWSER");
  const std::string program = chosen && *chosen ? chosen : "xdg-open";
  // Started directly, no shell; it lives on its own, and the system reaps it once we exit.
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid;
  if (const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0) {
    return program + ": " + std::strerror(error);
  }
  return {};
}

}  // namespace velmora::signin
