// The addresses of a Windows adapter list, apart from the call that makes the list.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "LocalAddresses.h"

// The unicast addresses of the adapters that are up, loopback excluded, in the list's order.
TLocalAddresses AdapterAddresses(const IP_ADAPTER_ADDRESSES* adapters);
