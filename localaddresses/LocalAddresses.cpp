#include "AdapterAddresses.h"

#include <vector>

#include "SysUtils.h"
#include "WinText.h"

using namespace vcl;

namespace {

using GetAdaptersAddressesFn = ULONG(WINAPI*)(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG*);

// iphlpapi.dll is not one of the DLLs Windows always takes from the system folder, so it is not
// imported (a file of that name beside the downloaded installer would load at start-up): it is
// loaded from the system folder when the addresses are first wanted.
GetAdaptersAddressesFn LoadGetAdaptersAddresses() {
  HMODULE dll = winsys::LoadSystemLibrary(L"iphlpapi.dll");
  if (!dll) RaiseLastOSError(L"Cannot load iphlpapi.dll");
  auto function =
      reinterpret_cast<GetAdaptersAddressesFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetAdaptersAddresses")));
  if (!function) RaiseLastOSError(L"Cannot find GetAdaptersAddresses in iphlpapi.dll");
  return function;
}

// The system's adapter list, grown until it fits.
TLocalAddresses SystemAdapterAddresses() {
  static const GetAdaptersAddressesFn getAdaptersAddresses = LoadGetAdaptersAddresses();
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  for (int attempt = 0; attempt < 3; ++attempt) {
    buffer.resize(size);
    result =
        getAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result != ERROR_BUFFER_OVERFLOW) break;
  }
  if (result == ERROR_NO_DATA) return {};
  if (result != NO_ERROR) throw Exception(L"Cannot list the network adapters: " + SysErrorMessage(result));
  return AdapterAddresses(reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()));
}

// A function-local static, so that a replacement installed during static initialisation of
// another module cannot be overwritten by this module's own initialisation.
std::function<TLocalAddresses()>& Source() {
  static std::function<TLocalAddresses()> source;
  return source;
}

}  // namespace

TLocalAddresses AdapterAddresses(const IP_ADAPTER_ADDRESSES* adapters) {
  TLocalAddresses list;
  for (const IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) continue;
      wchar_t text[INET6_ADDRSTRLEN] = {};
      const void* raw = sa->sa_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
      if (!InetNtopW(sa->sa_family, raw, text, INET6_ADDRSTRLEN)) continue;
      list.emplace_back(sa->sa_family == AF_INET ? TIPVersion::IPv4 : TIPVersion::IPv6, text, u->OnLinkPrefixLength,
                        a->IfType == IF_TYPE_ETHERNET_CSMACD || a->IfType == IF_TYPE_IEEE80211);
    }
  }
  return list;
}

TLocalAddresses GetLocalAddresses() { return Source() ? Source()() : SystemAdapterAddresses(); }

void SetLocalAddressSource(std::function<TLocalAddresses()> source) { Source() = std::move(source); }
