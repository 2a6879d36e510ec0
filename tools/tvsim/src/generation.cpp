#include "generation.h"

#include <stdexcept>

namespace tvsim {

namespace {

constexpr char kSdkTools[] = "/home/owner/share/tmp/sdk_tools";
constexpr char kSdkToolsUpload[] = "/home/owner/share/tmp/sdk_tools/tmp";

}  // namespace

const std::vector<Generation>& generations() {
  static const std::vector<Generation> table = {
      {.year = 2016,
       .platformVersion = "2.4",
       .sdbdVersion = "2.2.26",
       .fileSync = "push",
       .namesToolPath = false,
       .uploadFolder = "/opt/usr/apps/tmp",
       .ownFolder = "/opt/usr/apps/tmp",
       .maxPayload = 4096,
       .fixedMaxPayload = true,
       .silentInstall = true},
      {.year = 2019,
       .platformVersion = "5.0",
       .sdbdVersion = "2.2.31",
       .fileSync = "pushpull",
       .namesToolPath = true,
       .uploadFolder = kSdkToolsUpload,
       .ownFolder = kSdkTools,
       .maxPayload = 256 * 1024,
       .fixedMaxPayload = false,
       .silentInstall = false},
  };
  return table;
}

const Generation& generation(int year) {
  for (const auto& g : generations())
    if (g.year == year) return g;
  throw std::invalid_argument("no TV generation " + std::to_string(year));
}

}  // namespace tvsim
