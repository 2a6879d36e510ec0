// What TVs of one model year do differently: their platform, the folders a push may write,
// the packet limit, how their installer talks and what they ask of a package's signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvsim {

struct Generation {
  int year;
  const char* platformVersion;  // capability's platform_version and sysinfo's
  const char* sdbdVersion;
  const char* fileSync;      // capability's filesync_support
  bool namesToolPath;        // capability lists sdk_toolpath (2017 on)
  const char* uploadFolder;  // where installers push the package
  const char* ownFolder;     // the folder the transfer's user owns: pushes may land anywhere below it
  std::uint32_t maxPayload;  // announced in the handshake
  bool fixedMaxPayload;      // the daemon's own limit, which --max-data does not change
  bool silentInstall;        // no installing[NN] lines, a was_install_app line first
  // Pushes below this folder are refused with a text of their own (empty: none are).
  const char* refusedFolder;
  // Tizen 7.0 on: the distributor certificate must list this TV's DUID, and be of the privilege
  // level the widget asks for.
  bool demandsDeviceCertificate;
};

// The known model years, oldest first.
const std::vector<Generation>& generations();
// The generation of that year; throws std::invalid_argument for another year.
const Generation& generation(int year);

}  // namespace tvsim
