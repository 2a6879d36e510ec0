// Which addresses a sweep asks: private networks of interfaces that are up, at most a /24 each.
#include <gtest/gtest.h>

#include "Discovery.h"

namespace velmora {
namespace {

TEST(Discovery, SweepAsksTheHostsAroundEachPrivateAddress) {
  // Parse's result is dereferenced without a check, so every literal here must be a valid dotted
  // quad.
  const auto net = [](const char* address, int prefixLength) {
    return LocalNetwork{*Ipv4::Parse(address), prefixLength};
  };
  struct Case {
    const char* what;
    std::vector<LocalNetwork> local;
    size_t count;
    std::string first, last;
  } cases[] = {
      {"a /24", {net("192.168.1.10", 24)}, 253, "192.168.1.1", "192.168.1.254"},
      {"a /16 is cut to the /24 around the address", {net("172.20.5.7", 16)}, 253, "172.20.5.1", "172.20.5.254"},
      {"a /8 as well", {net("10.1.2.3", 8)}, 253, "10.1.2.1", "10.1.2.254"},
      {"a /30 has two hosts, one of them ours", {net("10.0.0.5", 30)}, 1, "10.0.0.6", "10.0.0.6"},
      {"172.32/12 is not private", {net("172.32.0.1", 24)}, 0, "", ""},
      {"public and loopback addresses are not asked", {net("127.0.0.1", 8), net("203.0.113.4", 24)}, 0, "", ""},
      {"two addresses in one network are asked once, neither of them",
       {net("192.168.1.10", 24), net("192.168.1.20", 24)},
       252,
       "192.168.1.1",
       "192.168.1.254"},
      {"two networks", {net("10.77.0.1", 24), net("192.168.3.2", 24)}, 506, "10.77.0.2", "192.168.3.254"},
      {"a /32 has no other host", {net("10.0.0.1", 32)}, 0, "", ""},
      {"a prefix length out of range is no wider than a /24", {net("10.0.0.1", -1)}, 253, "10.0.0.2", "10.0.0.254"},
      {"a VPN's tunnel is not asked, yet its address is this PC's",
       {{*Ipv4::Parse("10.8.0.6"), 24, false}, net("10.8.0.2", 24)},
       252,
       "10.8.0.1",
       "10.8.0.254"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Ipv4> targets = SweepTargets(c.local);
    // An ASSERT inside the loop returns from the whole test, so a wrong count also skips every
    // later case.
    ASSERT_EQ(targets.size(), c.count);
    // With no targets, front() and back() would be undefined, so empty cases stop after the count.
    if (c.count == 0) continue;
    EXPECT_EQ(targets.front().Text(), c.first);
    EXPECT_EQ(targets.back().Text(), c.last);
    // No address of the PC is asked, including the one on a tunnel that is itself not swept:
    // 10.8.0.x gives 254 - 2 = 252.
    for (const LocalNetwork& l : c.local)
      EXPECT_EQ(std::count(targets.begin(), targets.end(), l.address), 0) << l.address.Text();
  }
}

// The bound is the last argument of AskTvInfo.
TEST(Discovery, NobodyListeningIsNoAnswer) {
  // Port 1 on loopback: refused at once, so the bound is not waited out.
  const TvInfo info = AskTvInfo(*Ipv4::Parse("127.0.0.1"), 1, 2000);
  EXPECT_EQ(info.kind, TvInfo::Kind::NoAnswer);
}

}  // namespace
}  // namespace velmora
