/*
 * Unpacks the payloads that the executable carries. UnpackPayload checks an 8-byte header (the
 * size at offset 0, the CRC-32 at offset 4) against the inflated stream. PayloadBytes feeds it the
 * RCDATA resource of the running module; ExtractResource writes the unpacked file to disk and
 * HoldsResource compares it with a file already there. DeleteIfExists removes a staged file
 * without reporting failure.
 */
#include "Staging.h"

#include <windows.h>

#include <algorithm>

#include "Classes.h"
#include "Inflate.h"
#include "SysUtils.h"
#include "ZipFormat.h"

using namespace vcl;
using velmora::signing::Bytes;
using velmora::signing::ByteView;

namespace {

constexpr size_t kHeaderSize = 8;
// Deflate writes at least one bit for each 258 bytes: a larger stated size is damage, and
// would otherwise be reserved in memory before the stream is read.
constexpr size_t kMostBytesPerStreamByte = 8 * 258;

std::uint32_t LittleEndian32(ByteView bytes) {
  // bytes[3] is widened before its shift, since shifting the promoted int by 24 would overflow
  // into the sign bit for values of 0x80 and above.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

Bytes UnpackPayload(ByteView packed, const String& resourceName) {
  const auto damaged = [&](const std::string& why) {
    return Exception(L"Resource " + resourceName + L" is damaged: " + Utf8ToString(why));
  };
  // With exactly 8 bytes the stream is empty, so only a stated size of 0 passes the next check.
  if (packed.size() < kHeaderSize) throw damaged("it is shorter than its header");
  const ByteView stream = packed.subspan(kHeaderSize);
  const size_t size = LittleEndian32(packed.first(4));
  // A stream of 10 bytes may state at most 20,640 bytes; a larger 32-bit size is rejected before
  // Inflate would reserve it.
  if (size > stream.size() * kMostBytesPerStreamByte)
    throw damaged("its header states more bytes than its stream can hold");
  Bytes file;
  try {
    file = velmora::signing::Inflate(stream, size);
  } catch (const velmora::signing::InflateError& e) {
    // Inflate's errors come out as the same damaged-resource Exception as the header checks.
    throw damaged(e.what());
  }
  // The CRC-32 is taken over the inflated file, not over the stream.
  if (velmora::signing::Crc32(file) != LittleEndian32(packed.subspan(4, 4)))
    throw damaged("its CRC-32 does not match its header");
  return file;
}

Bytes PayloadBytes(const String& resourceName) {
  const TResourceStream resource(GetModuleHandleW(nullptr), resourceName, RT_RCDATA);
  return UnpackPayload(ByteView(static_cast<const std::uint8_t*>(resource.Memory()), resource.Size()), resourceName);
}

void ExtractResource(const String& fileName, const String& resourceName) {
  const Bytes file = PayloadBytes(resourceName);
  SaveBytesToFile(fileName, file.data(), file.size());
}

bool HoldsResource(const String& fileName, const String& resourceName) {
  // A missing file counts as ours, since nothing would be overwritten.
  if (GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const Bytes ours = PayloadBytes(resourceName);
  HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that exists but cannot be opened is also left to staging.
  if (file == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER size{};
  // When the sizes differ, bytes stays empty, the loop does not run, and the result is false.
  bool same = GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) == ours.size();
  Bytes bytes(same ? ours.size() : 0);
  DWORD got = 0;
  // Reads in pieces of at most 1 MiB, because ReadFile takes a DWORD count; a failed read or a
  // zero-byte read before the end stops the loop with same false.
  for (size_t at = 0; same && at < bytes.size(); at += got)
    same = ReadFile(file, bytes.data() + at, static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1 << 20)), &got,
                    nullptr) &&
           got > 0;
  CloseHandle(file);
  return same && bytes == ours;
}

void DeleteIfExists(const String& fileName) {
  // A payload that stays behind (read-only, still running) harms nothing: the result is not used.
  if (FileExists(fileName)) DeleteFile(fileName);
}
