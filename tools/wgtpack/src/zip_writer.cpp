// Written by hand on purpose: zlib does the deflating, but no library here writes exactly the
// layout the platform's packer (Java's ZipOutputStream) writes and a TV expects: every entry
// deflated (the directory entry too), bit 3 with a signed data descriptor and zeros in the
// local header, bit 11, version 2.0 made-by and needed, one time for all entries, no extra
// fields (libzip and minizip add extended timestamps or Unix attributes). The records
// themselves are the installers' too (core/signing/ZipFormat.h).
#include "zip_writer.h"

#include "ZipFormat.h"
#include "error.h"

#include <zlib.h>

#include <limits>

namespace wgtpack {
namespace {

using velmora::signing::ZipEntryHeader;

std::uint32_t checked32(std::size_t v, const std::string& what) {
  if (v > std::numeric_limits<std::uint32_t>::max())
    throw Error(what + " is too large for a ZIP archive without ZIP64");
  return static_cast<std::uint32_t>(v);
}

// One entry's local header, deflated data and data descriptor at the end of `out`.
ZipEntryHeader appendEntry(Bytes& out, const ZipEntry& e, DosTime when) {
  checked32(e.name.size(), e.name);
  const Bytes packed = rawDeflate(e.data);
  const ZipEntryHeader header{e.name,
                              velmora::signing::kZipDeflated,
                              when.time,
                              when.date,
                              velmora::signing::Crc32(e.data),
                              checked32(packed.size(), e.name),
                              checked32(e.data.size(), e.name)};
  velmora::signing::AppendLocalHeader(out, header);
  out.insert(out.end(), packed.begin(), packed.end());
  velmora::signing::AppendDataDescriptor(out, header);
  return header;
}

}  // namespace

Bytes rawDeflate(std::span<const std::uint8_t> data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("zlib: deflateInit2 failed");
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const std::size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw Error("zlib: deflate failed");
  out.resize(produced);
  return out;
}

Bytes writeZip(const std::vector<ZipEntry>& entries, DosTime when) {
  if (entries.size() > 0xFFFF) throw Error("too many entries for a ZIP archive");
  Bytes out;
  std::vector<std::pair<ZipEntryHeader, std::uint32_t>> written;  // each entry's header and offset
  for (const ZipEntry& e : entries) {
    const std::uint32_t offset = checked32(out.size(), e.name);
    written.emplace_back(appendEntry(out, e, when), offset);
  }
  const std::uint32_t centralStart = checked32(out.size(), "the archive");
  for (const auto& [header, offset] : written) velmora::signing::AppendCentralHeader(out, header, offset);
  const std::uint32_t centralSize = checked32(out.size() - centralStart, "the central directory");
  velmora::signing::AppendEndOfCentralDirectory(out, static_cast<std::uint16_t>(entries.size()), centralSize,
                                                centralStart);
  return out;
}

}  // namespace wgtpack
