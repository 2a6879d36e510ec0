#include "Discovery.h"

#include <algorithm>

#include "Net.h"
#include "Plan.h"

namespace velmora {

namespace {

bool ParseQuad(const std::string& text, std::uint32_t& value) {
  if (!IsTvAddress(text)) return false;
  // A checked dotted quad: digits and three dots.
  value = 0;
  std::uint32_t part = 0;
  for (char c : text) {
    if (c == '.') {
      value = value << 8 | part;
      part = 0;
    } else {
      part = part * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  value = value << 8 | part;
  return true;
}

std::string Quad(std::uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string(value >> 16 & 255) + "." +
         std::to_string(value >> 8 & 255) + "." + std::to_string(value & 255);
}

// 10/8, 172.16/12, 192.168/16.
bool IsPrivate(std::uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1) || (a >> 16) == (192u << 8 | 168);
}

}  // namespace

std::vector<std::string> SweepTargets(const std::vector<LocalAddress>& local) {
  std::vector<std::uint32_t> own;
  for (const LocalAddress& l : local) {
    std::uint32_t a;
    if (ParseQuad(l.address, a)) own.push_back(a);
  }
  std::vector<std::uint32_t> seen;
  std::vector<std::string> targets;
  for (const LocalAddress& l : local) {
    std::uint32_t address, mask;
    if (!l.ethernetOrWifi || !ParseQuad(l.address, address) || !ParseQuad(l.netmask, mask) || !IsPrivate(address))
      continue;
    // A wider network is cut to the /24 around the address: at most 254 hosts per interface.
    mask |= 0xFFFFFF00u;
    const std::uint32_t network = address & mask, broadcast = network | ~mask;
    for (std::uint32_t host = network + 1; host < broadcast; ++host) {
      if (std::find(own.begin(), own.end(), host) != own.end() ||
          std::find(seen.begin(), seen.end(), host) != seen.end())
        continue;
      seen.push_back(host);
      targets.push_back(Quad(host));
    }
  }
  return targets;
}

std::vector<FoundTv> FindTvs(const std::vector<LocalAddress>& local, std::uint16_t port, unsigned boundMs) {
  std::vector<HttpExchange> exchanges;
  for (const std::string& target : SweepTargets(local)) {
    exchanges.emplace_back();
    exchanges.back().address = target;
    exchanges.back().request = TvInfoRequest(target, port);
  }
  ExchangeAll(exchanges, port, boundMs);
  std::vector<FoundTv> found;
  for (const HttpExchange& e : exchanges) {
    TvInfo info = ParseTvInfo(e.response);
    if (info.kind != TvInfo::Kind::Answered) continue;
    info.localAddress = e.localAddress;
    const bool ours =
        info.developerIp == e.localAddress ||
        std::any_of(local.begin(), local.end(), [&](const LocalAddress& l) { return l.address == info.developerIp; });
    found.push_back({e.address, info, ours});
  }
  return found;
}

TvInfo AskTvInfo(const std::string& address, std::uint16_t port, unsigned boundMs) {
  std::vector<HttpExchange> exchange(1);
  exchange[0].address = address;
  exchange[0].request = TvInfoRequest(address, port);
  ExchangeAll(exchange, port, boundMs);
  TvInfo info;
  if (!exchange[0].connected) return info;
  info = ParseTvInfo(exchange[0].response);
  info.localAddress = exchange[0].localAddress;
  return info;
}

}  // namespace velmora
