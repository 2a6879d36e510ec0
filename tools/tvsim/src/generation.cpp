/*
 * Holds the fixed table of model-year generations and looks one up by year. The 2016 entry has its
 * own folders and fixed small limit; 2019, 2023 and 2025 come from sdkToolsSet, sharing folders,
 * daemon version, push-pull sync and a changeable 256 KiB limit. They differ in platform version,
 * certificate demand and the refused folder.
 */
#include "generation.h"

#include <stdexcept>

namespace tvsim {

namespace {

constexpr char kSdkTools[] = "/home/owner/share/tmp/sdk_tools";
// Lies below kSdkTools, so pushes to the upload folder fall within the owned folder.
constexpr char kSdkToolsUpload[] = "/home/owner/share/tmp/sdk_tools/tmp";

// From 2017 on: the sdk_tools folders, 256 KiB packets unless told otherwise, progress lines.
Generation sdkToolsSet(int year, const char* platformVersion, const char* refusedFolder,
                       bool demandsDeviceCertificate) {
  return {.year = year,
          .platformVersion = platformVersion,
          .sdbdVersion = "2.2.31",
          .fileSync = "pushpull",
          .namesToolPath = true,
          .uploadFolder = kSdkToolsUpload,
          .ownFolder = kSdkTools,
          .maxPayload = 256 * 1024,
          .fixedMaxPayload = false,
          .silentInstall = false,
          .refusedFolder = refusedFolder,
          .demandsDeviceCertificate = demandsDeviceCertificate};
}

}  // namespace

const std::vector<Generation>& generations() {
  // A function-local static: built once on first call and shared by every caller after.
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
       .silentInstall = true,
       .refusedFolder = "",
       .demandsDeviceCertificate = false},
      sdkToolsSet(2019, "5.0", "", false),
      sdkToolsSet(2023, "7.0", "", true),
      sdkToolsSet(2025, "9.0", "/opt/usr/apps/tmp", true),
  };
  return table;
}

const Generation& generation(int year) {
  for (const auto& g : generations())
    if (g.year == year) return g;
  throw std::invalid_argument("no TV generation " + std::to_string(year));
}

}  // namespace tvsim
