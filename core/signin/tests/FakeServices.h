// The project's stand-ins for Samsung's services in the tests: fake_samsung.py on a loopback
// port of the system's choice, and fake_browser.py as VELMORA_BROWSER. The tests that use them
// run in a network namespace of their own (the redirect's port 4794 is fixed).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::signin::test {

class FakeSamsung {
 public:
  // Starts fake_samsung.py with options in a fresh folder and waits for its address.
  explicit FakeSamsung(const std::vector<std::string>& options = {});
  FakeSamsung(const FakeSamsung&) = delete;
  FakeSamsung& operator=(const FakeSamsung&) = delete;
  ~FakeSamsung();

  const std::string& url() const { return url_; }        // http://127.0.0.1:PORT
  const std::string& folder() const { return folder_; }  // its CAs and requests.log

 private:
  pid_t pid_ = -1;
  std::string url_, folder_;
};

// The browser stand-in's path, for VELMORA_BROWSER.
std::string FakeBrowser();

// A fresh folder under the test's temporary folder.
std::string TempFolder(const std::string& name);

// The text of a file; empty when there is none.
std::string ReadText(const std::string& path);

}  // namespace velmora::signin::test
