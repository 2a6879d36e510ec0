#include "ZipFormat.h"

#include <algorithm>
#include <array>

namespace velmora::signing {
namespace {

constexpr std::uint16_t kVersion20 = 20;  // 2.0: deflate; made-by host 0 (MS-DOS)

void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

void PutName(Bytes& out, const std::string& name) { out.insert(out.end(), name.begin(), name.end()); }

}  // namespace

void AppendLocalHeader(Bytes& out, const ZipEntryHeader& e) {
  Put32(out, kZipLocalHeaderSig);
  Put16(out, kVersion20);  // version needed to extract
  Put16(out, kZipFlags);
  Put16(out, e.method);
  Put16(out, e.time);
  Put16(out, e.date);
  Put32(out, 0);  // CRC-32: in the data descriptor (bit 3)
  Put32(out, 0);  // compressed size: likewise
  Put32(out, 0);  // uncompressed size: likewise
  Put16(out, static_cast<std::uint16_t>(e.name.size()));
  Put16(out, 0);  // extra field length
  PutName(out, e.name);
}

void AppendDataDescriptor(Bytes& out, const ZipEntryHeader& e) {
  Put32(out, kZipDataDescriptorSig);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.size);
}

void AppendCentralHeader(Bytes& out, const ZipEntryHeader& e, std::uint32_t offset) {
  Put32(out, kZipCentralHeaderSig);
  Put16(out, kVersion20);  // version made by: 2.0, host 0 (MS-DOS attributes)
  Put16(out, kVersion20);  // version needed to extract
  Put16(out, kZipFlags);
  Put16(out, e.method);
  Put16(out, e.time);
  Put16(out, e.date);
  Put32(out, e.crc);
  Put32(out, e.compressedSize);
  Put32(out, e.size);
  Put16(out, static_cast<std::uint16_t>(e.name.size()));
  Put16(out, 0);  // extra field length
  Put16(out, 0);  // file comment length
  Put16(out, 0);  // disk number start
  Put16(out, 0);  // internal attributes
  Put32(out, 0);  // external attributes
  Put32(out, offset);
  PutName(out, e.name);
}

void AppendEndOfCentralDirectory(Bytes& out, std::uint16_t entries, std::uint32_t centralSize,
                                 std::uint32_t centralStart) {
  Put32(out, kZipEndOfCentralDirSig);
  Put16(out, 0);        // number of this disk
  Put16(out, 0);        // disk with the central directory
  Put16(out, entries);  // entries on this disk
  Put16(out, entries);  // entries in all
  Put32(out, centralSize);
  Put32(out, centralStart);
  Put16(out, 0);  // archive comment length
}

std::uint32_t Crc32(ByteView data) {
  // The reflected polynomial 0xEDB88320 of ZIP, a byte at a time through a table made once.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

Bytes DeflateStored(ByteView data) {
  // Each stored block: a header byte (BFINAL, BTYPE 00, padded to the byte), LEN, ~LEN, data.
  constexpr std::size_t kMaxBlock = 0xFFFF;
  Bytes out;
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min(kMaxBlock, data.size() - pos);
    const bool last = pos + n == data.size();
    out.push_back(last ? 1 : 0);
    Put16(out, static_cast<std::uint16_t>(n));
    Put16(out, static_cast<std::uint16_t>(~n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < data.size());
  return out;
}

}  // namespace velmora::signing
