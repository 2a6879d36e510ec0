// Finding TVs on this PC's local networks: every address of the /24 around each private IPv4
// address of an interface that is up is asked for its device information at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TvInfo.h"

namespace velmora {

// An IPv4 address of an interface that is up, with its netmask, both dotted quads. The
// command-line installer reads them with getifaddrs, the window from the adapter list.
struct LocalAddress {
  std::string address;
  std::string netmask;
  // False when the system names the interface something other than Ethernet or Wi-Fi (a VPN's
  // tunnel, PPP): a TV is not found there, and the sweep leaves its network alone.
  bool ethernetOrWifi = true;
};

struct FoundTv {
  std::string address;
  TvInfo info;                  // Answered: model, name, developer mode and Host PC IP
  bool hostPcIsThisPc = false;  // its Host PC IP is one of this PC's addresses
};

constexpr unsigned kSweepBoundMs = 3000;

// The addresses a sweep asks, in order: for each private (RFC 1918) address of an Ethernet or
// Wi-Fi interface, the hosts of its network when that is a /24 or smaller, else of the /24
// around it; neither network nor broadcast address, nor any address of this PC; each once.
std::vector<std::string> SweepTargets(const std::vector<LocalAddress>& local);

// The hosts of SweepTargets that answered with device information within boundMs, in address
// order. Only a well-formed answer counts: other devices may answer HTTP on the same port.
std::vector<FoundTv> FindTvs(const std::vector<LocalAddress>& local, std::uint16_t port = kTvInfoPort,
                             unsigned boundMs = kSweepBoundMs);

// The device information of one TV, asked within boundMs: NoAnswer when no connection was made.
TvInfo AskTvInfo(const std::string& address, std::uint16_t port = kTvInfoPort, unsigned boundMs = 2000);

}  // namespace velmora
