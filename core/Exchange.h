// HTTP requests to many hosts at once, all within one deadline, for the TV's device-information
// service: the sweep and the request to one TV are the same exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Ipv4.h"
#include "TvInfo.h"

namespace velmora {

struct HttpExchange {
  Ipv4 address;
  std::string request;  // sent whole once connected
  bool connected = false;
  Ipv4 localAddress;      // this PC's address on its way to the host, once connected
  HttpResponse response;  // Complete only when the framing ended within the bound
};

// Connects to port of every exchange's address at once without blocking, sends each its
// request, and reads each answer until its framing completes or the host closes: all within
// boundMs. An address the system refuses a socket for stays unconnected.
void ExchangeAll(std::vector<HttpExchange>& exchanges, std::uint16_t port, unsigned boundMs);

}  // namespace velmora
