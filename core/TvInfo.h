// The TV's device-information service (HTTP on port 8001), which answers without developer
// mode: whether developer mode is on, which PC it accepts, and the TV's model and name.
#pragma once

#include <cstdint>
#include <string>

#include "Ipv4.h"

namespace velmora {

constexpr std::uint16_t kTvInfoPort = 8001;

// What the service answered.
struct TvInfo {
  enum class Kind { NoAnswer, Unknown, Answered } kind = Kind::NoAnswer;
  bool developerMode = false;
  Ipv4 developerIp;   // the TV's "Host PC IP"
  Ipv4 localAddress;  // this PC's address on its way to the TV, once connected
  std::string model;  // e.g. "UE43RU7400UXRU"; may be empty
  std::string name;   // the TV's name on the network; may be empty
};

// The HTTP request for http://address:port/api/v2/.
std::string TvInfoHttpRequest(Ipv4 address, std::uint16_t port = kTvInfoPort);

// An HTTP/1.x response read by its framing: a three-digit status, then a body of
// Content-Length bytes, chunked, or (neither given) up to the close. Bodies are bounded.
struct HttpResponse {
  enum class State { Incomplete, Complete, Malformed } state = State::Incomplete;
  int status = 0;
  std::string body;
};
// closed: the peer closed, so nothing more will come.
HttpResponse ReadHttpResponse(const std::string& bytes, bool closed);

// The device object of a complete 200 answer whose body is the expected JSON; any other answer
// (401 and 404 among them, a Host PC IP that is no dotted quad) is Unknown.
TvInfo ParseTvInfo(const HttpResponse& response);

}  // namespace velmora
