// An IPv4 address as a value: read once from its text, four decimal numbers 0 to 255 with dots
// and no leading zeros, and written as text only where a command line, a message or a request
// needs it. The text reaches a command interpreter on Windows, so nothing looser may pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Ipv4 {
 public:
  constexpr Ipv4() = default;
  constexpr explicit Ipv4(std::uint32_t value) : value_(value) {}

  // The address of a dotted quad, or nothing for any other text.
  static std::optional<Ipv4> Parse(std::string_view text);

  constexpr std::uint32_t Value() const { return value_; }
  std::string Text() const;

  friend constexpr bool operator==(Ipv4, Ipv4) = default;

 private:
  std::uint32_t value_ = 0;  // in host order: 192.168.1.2 is 0xC0A80102
};

// Whether the text is a dotted quad (any, not only a TV's).
inline bool IsDottedQuad(std::string_view text) { return Ipv4::Parse(text).has_value(); }

// An IPv4 address of one of this PC's interfaces that are up, with the length of its network
// part (24 for a /24). The command-line installer reads them with getifaddrs, the window from
// the adapter list.
struct LocalNetwork {
  Ipv4 address;
  int prefixLength = 32;
  // False when the system names the interface something other than Ethernet or Wi-Fi (a VPN's
  // tunnel, PPP): a TV is not found there, and the sweep leaves its network alone.
  bool ethernetOrWifi = true;
};

}  // namespace velmora
