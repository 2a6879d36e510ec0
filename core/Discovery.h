// Finding TVs on this PC's local networks: every address of the /24 around each private IPv4
// address of an interface that is up is asked for its device information at once.
#pragma once

#include <cstdint>
#include <vector>

#include "Ipv4.h"
#include "TvInfo.h"

namespace velmora {

struct FoundTv {
  Ipv4 address;
  TvInfo info;                  // Answered: model, name, developer mode and Host PC IP
  bool hostPcIsThisPc = false;  // its Host PC IP is one of this PC's addresses
};

constexpr unsigned kSweepBoundMs = 3000;
constexpr unsigned kTvInfoBoundMs = 2000;

// The addresses a sweep asks, in order: for each private (RFC 1918) address of an Ethernet or
// Wi-Fi interface, the hosts of its network when that is a /24 or smaller, else of the /24
// around it; neither network nor broadcast address, nor any address of this PC; each once.
std::vector<Ipv4> SweepTargets(const std::vector<LocalNetwork>& local);

// The hosts of SweepTargets that answered with device information within boundMs, in address
// order. Only a well-formed answer counts: other devices may answer HTTP on the same port.
std::vector<FoundTv> FindTvs(const std::vector<LocalNetwork>& local, std::uint16_t port = kTvInfoPort,
                             unsigned boundMs = kSweepBoundMs);

// The device information of one TV, asked within boundMs: NoAnswer when no connection was made.
TvInfo AskTvInfo(Ipv4 address, std::uint16_t port = kTvInfoPort, unsigned boundMs = kTvInfoBoundMs);

// Whether the address is one of this PC's.
bool IsThisPc(Ipv4 address, const std::vector<LocalNetwork>& local);

}  // namespace velmora
