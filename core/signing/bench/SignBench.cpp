// Figures of signing the widget for one TV: loading the user's pair from the certificate folder
// (both PKCS#12 files opened, checked, their issuers found) and re-signing the package, each
// run several times; prints the median and the slowest. Not a test.
//
//   sign_bench CERTIFICATE_FOLDER DUID VENDOR_WGT
#include "CertificateFolder.h"
#include "PrivateFiles.h"
#include "TvPackage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* what, int runs, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.1f ms, slowest %7.1f ms (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::signing;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CERTIFICATE_FOLDER DUID VENDOR_WGT\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1], duid = argv[2];
  const Bytes vendor = ReadSmallFile(argv[3]).value();
  const CertificatePair pair = LoadCertificatesForTv(folder, duid);
  std::size_t signedSize = 0;
  Report("load the pair for the TV", 10, [&] { LoadCertificatesForTv(folder, duid); });
  Report("sign the package for the TV", 20, [&] { signedSize = SignPackageForTv(vendor, pair).size(); });
  Report("both: what one installation adds", 10,
         [&] { SignPackageForTv(vendor, LoadCertificatesForTv(folder, duid)); });
  std::printf("package: %zu bytes from the vendor's, %zu signed for the TV\n", vendor.size(), signedSize);
  return 0;
}
