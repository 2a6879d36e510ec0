// The one place the sign-in touches sockets (Loopback_posix.cpp, Loopback_win.cpp): a listener on
// 127.0.0.1 and the connections it accepts, none of them blocking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::signin::loopback {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

struct ListenResult {
  Socket socket = kNoSocket;
  std::uint16_t port = 0;  // the port listened on (port 0 asked: the system's choice)
  bool portTaken = false;  // another program listens there
  std::string error;       // the system's words when it failed
};
// Listens on 127.0.0.1:port. Another program already listening there is never shared.
ListenResult Listen(std::uint16_t port);

// Waits up to ms for any of the sockets to be readable (a listener: a connection waits); the
// flags say which. False when the wait itself failed.
bool WaitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& readable);

// A connection waiting on the listener, non-blocking, or kNoSocket.
Socket Accept(Socket listener);

// Bytes received so far into out; false once the peer closed or the connection failed.
bool Receive(Socket socket, std::string& out);

// Sends the whole text within about ms; a browser that does not read loses the rest.
void Send(Socket socket, std::string_view text, int ms);

void Close(Socket socket);

}  // namespace velmora::signin::loopback
