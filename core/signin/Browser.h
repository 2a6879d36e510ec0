// Opening the sign-in page in the user's browser: the program VELMORA_BROWSER names, started with
// the URL as its one argument (tests; users without a default browser), else the system's
// browser (ShellExecuteW on Windows, xdg-open elsewhere). Browser_posix.cpp, Browser_win.cpp.
#pragma once

#include <string>

namespace velmora::signin {

// Empty when the browser was started; else the system's words, naming the program. Only http://
// and https:// URLs are opened.
std::string OpenBrowser(const std::string& url);

}  // namespace velmora::signin
