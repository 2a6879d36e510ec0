/*
 * Runs the core's TV information request through RunWhileDispatching, so the window keeps
 * dispatching messages while it waits.
 */
#include "TvInfoRequest.h"

#include "Discovery.h"
#include "Install.h"

using namespace vcl;

velmora::TvInfo QueryTvInfo(const String& address, unsigned boundMs, unsigned short port) {
  velmora::TvInfo info;
  RunWhileDispatching([&] { info = velmora::AskTvInfo(StringToUtf8(address), port, boundMs); });
  return info;
}
