// Links into the real installer an address list that fails: on every call
// (PROBE_FAIL_FROM 1: the creation handler fails) or from the second call on (PROBE_FAIL_FROM 2:
// the first refresh fails).
#include "LocalAddresses.h"

namespace {

const bool installed = [] {
  SetLocalAddressSource([calls = 0]() mutable -> TLocalAddresses {
    if (++calls >= PROBE_FAIL_FROM) throw vcl::Exception(L"Адаптеры недоступны");
    return {{TIPVersion::IPv4, L"192.0.2.44"}};
  });
  return true;
}();

}  // namespace
