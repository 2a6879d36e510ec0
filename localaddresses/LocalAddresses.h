// The PC's own network addresses, from the system's list of network adapters: one plain
// function that the window's address line and the search for TVs share.
#pragma once

#include <functional>
#include <vector>

#include "System.h"

enum class TIPVersion { IPv4, IPv6 };

struct TLocalAddress {
  TLocalAddress(TIPVersion v, vcl::String text, int prefix = 0, bool lan = true)
      : version(v), address(std::move(text)), prefixLength(prefix), ethernetOrWifi(lan) {}
  bool operator==(const TLocalAddress&) const = default;

  TIPVersion version;
  vcl::String address;
  int prefixLength;  // bits of the network part, as the adapter has it (24 for 255.255.255.0)
  // The adapter is Ethernet or Wi-Fi by the system's account; a VPN's or another virtual
  // adapter (tunnel, PPP) is not, and the search for TVs leaves its network alone.
  bool ethernetOrWifi;
};
using TLocalAddresses = std::vector<TLocalAddress>;

// The unicast addresses of the adapters that are up, loopback excluded, in the system's order:
// the addresses another device on the network can reach this PC at. Throws Exception when the
// system cannot list its adapters.
TLocalAddresses GetLocalAddresses();

// Replaces the adapter list as the source of GetLocalAddresses (tests and probes); an empty
// function restores it.
void SetLocalAddressSource(std::function<TLocalAddresses()> source);
