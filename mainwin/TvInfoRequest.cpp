#include "TvInfoRequest.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Forms.h"

using namespace vcl;

namespace {

// More than any well-framed answer may hold (headers and body are bounded on their own).
constexpr size_t kReadLimit = 128 * 1024;

// One request on a non-blocking socket, waiting on its events and the window's input together.
class TRequest {
 public:
  TRequest() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), event_(WSACreateEvent()) {}
  ~TRequest() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACloseEvent(event_);
  }
  TRequest(const TRequest&) = delete;
  TRequest& operator=(const TRequest&) = delete;

  // The answer as far as it came within the bound, read until its framing ends it.
  velmora::HttpResponse Run(const sockaddr_in& to, const std::string& request, unsigned boundMs) {
    velmora::HttpResponse response;
    response.state = velmora::HttpResponse::State::Malformed;
    if (socket_ == INVALID_SOCKET || WSAEventSelect(socket_, event_, FD_CONNECT | FD_READ | FD_CLOSE) != 0)
      return response;
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
      return response;
    std::string bytes;
    ULONGLONG deadline = GetTickCount64() + boundMs;
    for (ULONGLONG now = GetTickCount64(); now < deadline && !Application->Terminated(); now = GetTickCount64()) {
      DWORD woke = MsgWaitForMultipleObjects(1, &event_, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0 + 1) {
        Application->ProcessMessages();
        continue;
      }
      if (woke != WAIT_OBJECT_0) break;
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(socket_, event_, &events) != 0) break;
      if (events.lNetworkEvents & FD_CONNECT) {
        if (events.iErrorCode[FD_CONNECT_BIT] != 0) break;
        connected_ = true;
        localAddress_ = LocalAddress();
        if (send(socket_, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
          break;
      }
      if (events.lNetworkEvents & (FD_READ | FD_CLOSE)) {
        char chunk[4096];
        int got = 1;
        while (bytes.size() < kReadLimit && (got = recv(socket_, chunk, sizeof chunk, 0)) > 0)
          bytes.append(chunk, static_cast<size_t>(got));
        const bool closed = got == 0 || (events.lNetworkEvents & FD_CLOSE) || bytes.size() >= kReadLimit;
        response = velmora::ReadHttpResponse(bytes, closed);
        if (closed || response.state != velmora::HttpResponse::State::Incomplete) break;
      }
    }
    return response;
  }
  bool Connected() const { return connected_; }
  const std::string& LocalAddressText() const { return localAddress_; }

 private:
  std::string LocalAddress() const {
    sockaddr_in local{};
    int size = sizeof local;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::string();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return text;
  }

  SOCKET socket_;
  WSAEVENT event_;
  bool connected_ = false;
  std::string localAddress_;
};

}  // namespace

velmora::TvInfo QueryTvInfo(const String& address, unsigned boundMs, unsigned short port) {
  velmora::TvInfo info;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  const std::string host = StringToUtf8(address);
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return info;
  if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1) {
    TRequest request;
    velmora::HttpResponse response = request.Run(to, velmora::TvInfoRequest(host, port), boundMs);
    if (request.Connected()) {
      info = velmora::ParseTvInfo(response);
      info.localAddress = request.LocalAddressText();
    }
  }
  WSACleanup();
  return info;
}
