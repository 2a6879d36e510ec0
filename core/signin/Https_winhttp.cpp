/*
 * Implements Post on WinHTTP, whose functions are looked up once from winhttp.dll loaded out of
 * the system folder. Each call cracks the URL, then opens a session, a connection and a request in
 * that order. Each is held by a Handle, so any early return closes whatever was opened, in reverse
 * order. The request is sent with the body in one piece, the status is read as a number, and the
 * body is read in chunks up to the same 256 KB bound as the curl build. Any WinHTTP failure
 * becomes a Failure kind carrying WinHTTP's own message.
 */
#include <windows.h>
#include <winhttp.h>

#include "Https.h"
#include "WinText.h"

namespace velmora::signin {

namespace {

constexpr size_t kAnswerLimit = 256 * 1024;

// WinHTTP is no known DLL: loaded from the system folder at run time, as the rest of ours.
struct WinHttp {
  HMODULE module = nullptr;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;

  // Load fails if the library or any one of the functions is missing. Post uses the functions only
  // after Load has succeeded.
  bool Load() {
    module = winsys::LoadSystemLibrary(L"winhttp.dll");
    if (!module) return false;
    return Find(Open, "WinHttpOpen") && Find(CrackUrl, "WinHttpCrackUrl") && Find(Connect, "WinHttpConnect") &&
           Find(OpenRequest, "WinHttpOpenRequest") && Find(SetOption, "WinHttpSetOption") &&
           Find(SetTimeouts, "WinHttpSetTimeouts") && Find(SendRequest, "WinHttpSendRequest") &&
           Find(ReceiveResponse, "WinHttpReceiveResponse") && Find(QueryHeaders, "WinHttpQueryHeaders") &&
           Find(ReadData, "WinHttpReadData") && Find(CloseHandle, "WinHttpCloseHandle");
  }

  template <typename F>
  bool Find(F& f, const char* name) {
    // GetProcAddress returns a generic FARPROC; passing it through void* converts it to the
    // member's exact function pointer type.
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
  }
};

// Closes a WinHTTP handle when it goes.
class Handle {
 public:
  // api_ is a reference, so the WinHttp object must outlive the handle; the one in Post is static.
  Handle(const WinHttp& api, HINTERNET h) : api_(api), h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_) api_.CloseHandle(h_);
  }
  HINTERNET get() const { return h_; }

 private:
  const WinHttp& api_;
  HINTERNET h_;
};

HttpsAnswer::Failure Classify(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return HttpsAnswer::Failure::BadAddress;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpsAnswer::Failure::NameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR: return HttpsAnswer::Failure::NoConnection;
    case ERROR_WINHTTP_TIMEOUT: return HttpsAnswer::Failure::TimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return HttpsAnswer::Failure::Tls;
    default: return HttpsAnswer::Failure::Other;
  }
}

// WinHTTP's own message for its errors lives in its module, not in the system's table.
std::string Words(HMODULE module, DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 module, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FORMAT_MESSAGE_FROM_SYSTEM lets codes outside the module's table still find text. n is the
  // length in characters, which lets trailing line breaks and the final period be trimmed. With no
  // text found, only the number is reported.
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.')) words.pop_back();
  return "WinHTTP error " + std::to_string(error) + (words.empty() ? "" : ": " + winsys::Utf8(words));
}

HttpsAnswer Failed(HMODULE module, DWORD error) {
  HttpsAnswer answer;
  answer.failure = Classify(error);
  answer.detail = Words(module, error);
  return answer;
}

}  // namespace

HttpsAnswer Post(const std::string& url, const std::string& contentType, const std::string& body) {
  static WinHttp api;
  // The static initializer runs once, so after a failed load every later call fails at once
  // without retrying.
  static const bool loaded = api.Load();
  if (!loaded) {
    HttpsAnswer answer;
    // The failure kind stays Other here.
    answer.detail = "winhttp.dll: " + winsys::Utf8(winsys::SystemMessage(GetLastError()));
    return answer;
  }
  const std::wstring wideUrl = winsys::Utf16(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A host or path longer than these buffers makes CrackUrl fail, which is reported as BadAddress
  // with the URL as the detail.
  wchar_t host[256] = {}, path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = ARRAYSIZE(host);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = ARRAYSIZE(path);
  if (!api.CrackUrl(wideUrl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    HttpsAnswer answer;
    answer.failure = HttpsAnswer::Failure::BadAddress;
    answer.detail = url;
    return answer;
  }
  Handle session(api, api.Open(L"Velmora installer", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) return Failed(api.module, GetLastError());
  // Resolve, connect, send and receive timeouts, in milliseconds: 30, 30, 60 and 120 seconds, each
  // applying per operation.
  api.SetTimeouts(session.get(), 30000, 30000, 60000, 120000);
  // nPort is the URL's port, or the scheme's default when the URL names none.
  Handle connection(api, api.Connect(session.get(), host, parts.nPort, 0));
  if (!connection.get()) return Failed(api.module, GetLastError());
  // Only https gets TLS, and no security flag is relaxed anywhere in this call.
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle request(api, api.OpenRequest(connection.get(), L"POST", path, nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!request.get()) return Failed(api.module, GetLastError());
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  // Redirects are never followed, matching the curl build.
  api.SetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const std::wstring headers = winsys::Utf16("Content-Type: " + contentType + "\r\n");
  // The header length is counted in wide characters. The body is passed as the optional data with
  // the same total length, so nothing more is written after sending.
  if (!api.SendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                       const_cast<char*>(body.data()), static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()),
                       0) ||
      !api.ReceiveResponse(request.get(), nullptr)) {
    return Failed(api.module, GetLastError());
  }
  HttpsAnswer answer;
  DWORD status = 0, size = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD rather than as text. Any status counts
  // as an answer.
  if (!api.QueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Failed(api.module, GetLastError());
  }
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!api.ReadData(request.get(), buffer, sizeof buffer, &read)) return Failed(api.module, GetLastError());
    if (read == 0) break;
    // Past the bound the partial body is dropped and the failure stays Other, as in the curl
    // build.
    if (answer.body.size() + read > kAnswerLimit) {
      answer.detail = "the answer is longer than " + std::to_string(kAnswerLimit) + " bytes";
      answer.body.clear();
      return answer;
    }
    answer.body.append(buffer, read);
  }
  answer.failure = HttpsAnswer::Failure::None;
  answer.status = static_cast<int>(status);
  return answer;
}

}  // namespace velmora::signin
