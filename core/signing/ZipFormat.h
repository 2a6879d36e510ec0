// The ZIP records of a widget package as the platform's packer writes them: version 2.0,
// bit 3 (CRC and sizes in a signed data descriptor, zeros in the local header), bit 11 (UTF-8
// names), no extra fields, no attributes, no comments. The build's packer writes whole
// packages with these; the installers write the two re-made signature entries.
#pragma once

#include "Bytes.h"

#include <string>

namespace velmora::signing {

inline constexpr std::uint32_t kZipLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kZipDataDescriptorSig = 0x08074b50;
inline constexpr std::uint32_t kZipCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kZipEndOfCentralDirSig = 0x06054b50;
inline constexpr std::uint16_t kZipFlags = 0x0008 | 0x0800;  // data descriptor, UTF-8 names
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;

struct ZipEntryHeader {
  std::string name;
  std::uint16_t method = kZipDeflated;
  std::uint16_t time = 0;  // MS-DOS time: hour << 11 | minute << 5 | second / 2
  std::uint16_t date = 0;  // MS-DOS date: (year - 1980) << 9 | month << 5 | day
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
};

// The local header: the name follows it, then the data, then the data descriptor.
void AppendLocalHeader(Bytes& out, const ZipEntryHeader& entry);
void AppendDataDescriptor(Bytes& out, const ZipEntryHeader& entry);
// One central directory record; `offset` is where its local header starts.
void AppendCentralHeader(Bytes& out, const ZipEntryHeader& entry, std::uint32_t offset);
void AppendEndOfCentralDirectory(Bytes& out, std::uint16_t entries, std::uint32_t centralSize,
                                 std::uint32_t centralStart);

std::uint32_t Crc32(ByteView data);

// A deflate stream (method 8) of stored blocks: no compression, no library, every reader.
Bytes DeflateStored(ByteView data);

}  // namespace velmora::signing
