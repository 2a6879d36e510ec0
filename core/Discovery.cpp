/*
 * Sweeps the private IPv4 networks of this PC's Ethernet and Wi-Fi interfaces for TVs.
 * SweepTargets lists the hosts, Exchanges sends every host the device-information request at once
 * within a time bound, and InfoOf parses each reply and records the local address it came in on.
 * FindTvs keeps the hosts that answered and marks whether their Host PC IP is this PC. AskTvInfo
 * uses the same path for a single address.
 */
#include "Discovery.h"

#include <algorithm>

#include "Exchange.h"

namespace velmora {

namespace {

// 10/8, 172.16/12, 192.168/16.
bool IsPrivate(std::uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168);
}

std::uint32_t Netmask(int prefixLength) {
  // Prefix 0 is handled apart because shifting by 32 is undefined. Example: 20 gives 0xFFFFF000.
  return prefixLength <= 0 ? 0 : prefixLength >= 32 ? ~0u : ~0u << (32 - prefixLength);
}

// The answers of the exchanges that connected, read, with this PC's address on their way.
TvInfo InfoOf(const HttpExchange& e) {
  TvInfo info;
  // With no connection, the info stays default and no local address is set.
  if (!e.connected) return info;
  info = ParseTvInfo(e.response);
  info.localAddress = e.localAddress;
  return info;
}

std::vector<HttpExchange> Exchanges(const std::vector<Ipv4>& targets, std::uint16_t port, unsigned boundMs) {
  std::vector<HttpExchange> exchanges(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    exchanges[i].address = targets[i];
    exchanges[i].request = TvInfoHttpRequest(targets[i], port);
  }
  ExchangeAll(exchanges, port, boundMs);
  return exchanges;
}

}  // namespace

bool IsThisPc(Ipv4 address, const std::vector<LocalNetwork>& local) {
  return std::any_of(local.begin(), local.end(), [&](const LocalNetwork& l) { return l.address == address; });
}

std::vector<Ipv4> SweepTargets(const std::vector<LocalNetwork>& local) {
  std::vector<Ipv4> targets;
  for (const LocalNetwork& l : local) {
    const std::uint32_t address = l.address.Value();
    if (!l.ethernetOrWifi || !IsPrivate(address)) continue;
    // A wider network is cut to the /24 around the address: at most 254 hosts per interface.
    const std::uint32_t mask = Netmask(l.prefixLength) | 0xFFFFFF00u;
    const std::uint32_t network = address & mask, broadcast = network | ~mask;
    for (std::uint32_t host = network + 1; host < broadcast; ++host) {
      const Ipv4 target(host);
      // Skips this PC's own addresses, and hosts already listed when two interfaces share a
      // network.
      if (IsThisPc(target, local) || std::find(targets.begin(), targets.end(), target) != targets.end()) continue;
      targets.push_back(target);
    }
  }
  return targets;
}

std::vector<FoundTv> FindTvs(const std::vector<LocalNetwork>& local, std::uint16_t port, unsigned boundMs) {
  std::vector<FoundTv> found;
  for (const HttpExchange& e : Exchanges(SweepTargets(local), port, boundMs)) {
    const TvInfo info = InfoOf(e);
    if (info.kind != TvInfo::Kind::Answered) continue;
    // This PC if the Host PC IP is the address the connection left from, or any local address.
    const bool ours = info.developerIp == e.localAddress || IsThisPc(info.developerIp, local);
    found.push_back({e.address, info, ours});
  }
  return found;
}

TvInfo AskTvInfo(Ipv4 address, std::uint16_t port, unsigned boundMs) {
  return InfoOf(Exchanges({address}, port, boundMs).front());
}

}  // namespace velmora
