// The one place the core touches sockets (Net_posix.cpp, Net_win.cpp): HTTP requests to many
// hosts at once, all within one deadline, for the TV's device-information service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TvInfo.h"

namespace velmora {

struct HttpExchange {
  std::string address;  // a dotted quad
  std::string request;  // sent whole once connected
  bool connected = false;
  std::string localAddress;  // this PC's address on its way to the host, once connected
  HttpResponse response;     // Complete only when the framing ended within the bound
};

// Connects to port of every exchange's address at once without blocking, sends each its
// request, and reads each answer until its framing completes or the host closes: all within
// boundMs. An address the system refuses a socket for stays unconnected.
void ExchangeAll(std::vector<HttpExchange>& exchanges, std::uint16_t port, unsigned boundMs);

}  // namespace velmora
