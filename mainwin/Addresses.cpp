/*
 * Keeps the IPv4 entries of GetLocalAddresses, joins them with nine-space gaps into one line, and
 * tells which keys an address field accepts.
 */
#include "Addresses.h"

#include "LocalAddresses.h"

using namespace vcl;

std::vector<String> GetLocalIpv4Addresses() {
  std::vector<String> addresses;
  for (const TLocalAddress& entry : GetLocalAddresses())
    if (entry.version == TIPVersion::IPv4) addresses.push_back(entry.address);
  return addresses;
}

String GetLocalIpList() {
  String result;
  for (const String& address : GetLocalIpv4Addresses()) {
    if (!result.empty()) result += L"         ";
    result += address;
  }
  return result;
}

// Code 8 is backspace.
bool IsAddressKey(wchar_t key) { return (key >= L'0' && key <= L'9') || key == L'.' || key == 8; }
