// Figures of staging the installer's payloads as the window does, in the current folder: the
// unpacking of each payload alone, staging it (unpacking and writing the file), and the check
// that a copy already there is ours (which unpacks it again).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Staging.h"

namespace {

double Ms(LARGE_INTEGER from, LARGE_INTEGER to) {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart / 1000.0;
  }();
  return (to.QuadPart - from.QuadPart) / perMs;
}

template <typename Step>
void Report(const char* what, Step step) {
  const int kRounds = 21;
  std::vector<double> took;
  for (int round = 0; round < kRounds; ++round) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    step();
    QueryPerformanceCounter(&end);
    took.push_back(Ms(start, end));
  }
  std::sort(took.begin(), took.end());
  std::printf("%-44s %7.2f ms median, %7.2f ms worst (%d rounds)\n", what, took[kRounds / 2], took.back(), kRounds);
}

velmora::signing::ByteView ResourceBytes(const wchar_t* name) {
  HRSRC res = FindResourceW(nullptr, name, RT_RCDATA);
  return {static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, res))), SizeofResource(nullptr, res)};
}

}  // namespace

int wmain() {
  for (const auto& [resource, file] : {std::pair{L"IUFILE", L"iu.exe"}, std::pair{L"WGTFILE", L"Velmora.wgt"}}) {
    const velmora::signing::ByteView packed = ResourceBytes(resource);
    const size_t size = UnpackPayload(packed, resource).size();
    std::printf("%ls: %zu bytes packed to %zu\n", file, size, packed.size());
    Report("  unpacking", [&] { UnpackPayload(packed, resource); });
    Report("  staging (unpacking and writing the file)", [&] { ExtractResource(file, resource); });
    Report("  checking that the copy there is ours", [&] { HoldsResource(file, resource); });
    DeleteIfExists(file);
  }
  return 0;
}
