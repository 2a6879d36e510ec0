// Which addresses a sweep asks: private networks of interfaces that are up, at most a /24 each.
#include <gtest/gtest.h>

#include "Discovery.h"

namespace velmora {
namespace {

TEST(Discovery, SweepAsksTheHostsAroundEachPrivateAddress) {
  struct Case {
    const char* what;
    std::vector<LocalAddress> local;
    size_t count;
    std::string first, last;
  } cases[] = {
      {"a /24", {{"192.168.1.10", "255.255.255.0"}}, 253, "192.168.1.1", "192.168.1.254"},
      {"a /16 is cut to the /24 around the address",
       {{"172.20.5.7", "255.255.0.0"}},
       253,
       "172.20.5.1",
       "172.20.5.254"},
      {"a /8 as well", {{"10.1.2.3", "255.0.0.0"}}, 253, "10.1.2.1", "10.1.2.254"},
      {"a /30 has two hosts, one of them ours", {{"10.0.0.5", "255.255.255.252"}}, 1, "10.0.0.6", "10.0.0.6"},
      {"172.32/12 is not private", {{"172.32.0.1", "255.255.255.0"}}, 0, "", ""},
      {"public and loopback addresses are not asked",
       {{"127.0.0.1", "255.0.0.0"}, {"203.0.113.4", "255.255.255.0"}},
       0,
       "",
       ""},
      {"two addresses in one network are asked once, neither of them",
       {{"192.168.1.10", "255.255.255.0"}, {"192.168.1.20", "255.255.255.0"}},
       252,
       "192.168.1.1",
       "192.168.1.254"},
      {"two networks",
       {{"10.77.0.1", "255.255.255.0"}, {"192.168.3.2", "255.255.255.0"}},
       506,
       "10.77.0.2",
       "192.168.3.254"},
      {"a malformed netmask", {{"10.0.0.1", "garbage"}}, 0, "", ""},
      {"a VPN's tunnel is not asked, yet its address is this PC's",
       {{"10.8.0.6", "255.255.255.0", false}, {"10.8.0.2", "255.255.255.0"}},
       252,
       "10.8.0.1",
       "10.8.0.254"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> targets = SweepTargets(c.local);
    ASSERT_EQ(targets.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(targets.front(), c.first);
    EXPECT_EQ(targets.back(), c.last);
    for (const LocalAddress& l : c.local)
      EXPECT_EQ(std::count(targets.begin(), targets.end(), l.address), 0) << l.address;
  }
}

TEST(Discovery, NobodyListeningIsNoAnswer) {
  // Port 1 on loopback: refused at once, so the bound is not waited out.
  const TvInfo info = AskTvInfo("127.0.0.1", 1, 2000);
  EXPECT_EQ(info.kind, TvInfo::Kind::NoAnswer);
}

}  // namespace
}  // namespace velmora
