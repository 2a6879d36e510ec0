// The packages the signing tests signed for a TV, checked as the simulated TV checks a package
// before it installs it (tools/tvsim: chain, validity, role, every file referenced, the
// distributor covering the author), independently of xmlsec1's command; as a TV of 2023 on with
// the DUID the test certificates list, and as a TV with another DUID, which must refuse them.
//
//   signing_tvsim_check FIXTURE_DIR
#include "verify.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  tvsim::initVerifier();
  const struct {
    const char* package;
    const char* authorRoot;
    const char* distributorRoot;
  } packages[] = {
      {"tv-signed.wgt", "author-root.pem", "distributor-root.pem"},
      {"tv-signed-samsung.wgt", "samsung-author-root.pem", "partner-root.pem"},
  };
  int failures = 0;
  for (const auto& p : packages) {
    const tvsim::TrustStore trust({Read(dir + p.authorRoot)}, {Read(dir + p.distributorRoot)});
    for (const std::string duid : {"DUIDTEST0001", "OTHERTV00003"}) {
      const bool listed = duid == "DUIDTEST0001";
      const tvsim::PackageCheck check = tvsim::checkPackage(Read(dir + p.package), "Kx7RmVq2Tz.Velmora", trust, duid);
      const bool right = listed ? check.code == 0 : check.code == -3;
      std::printf("%s on a TV %s: tvsim's package check says %d %s: %s\n", p.package,
                  listed ? "it lists" : "it does not list", check.code, check.reason.c_str(),
                  right ? "right" : "WRONG");
      failures += !right;
    }
  }
  return failures == 0 ? 0 : 1;
}
