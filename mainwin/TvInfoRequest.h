// The TV's device-information service asked from the window: the core's request runs on a
// thread of its own while the window's messages are dispatched.
#pragma once

#include "System.h"
#include "TvInfo.h"

// Asks http://address:port/api/v2/ within boundMs; address is a checked dotted quad.
velmora::TvInfo QueryTvInfo(const vcl::String& address, unsigned boundMs = 2000,
                            unsigned short port = velmora::kTvInfoPort);
