/*
 * Parses a widget package strictly from its end. The 22-byte end record gives the directory's
 * place and count; each central record is then read, and its local record must start where the
 * previous one ended. Entries keep views into the archive rather than copies. EntryContent unpacks
 * an entry later, and every fault throws BadPackage.
 */
#include "ZipReader.h"

#include "Inflate.h"
#include "SigningError.h"

namespace velmora::signing {
namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndOfCentralDirSize = 22;

[[noreturn]] void Damaged(const char* what) {
  throw SigningError(SigningProblem::BadPackage, "the widget package", what);
}

// One message builder for every entry's fault keeps the installer small.
[[noreturn]] void EntryDamaged(const std::string& name, const char* what) {
  throw SigningError(SigningProblem::BadPackage, "the widget package", "entry '" + name + "': " + what);
}

// Every field read is bounds-checked here, so a truncated record throws instead of reading past
// the archive; values are little-endian.
std::uint16_t Get16(ByteView b, std::size_t at) {
  if (at + 2 > b.size()) Damaged("a record runs past the end of the archive");
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t Get32(ByteView b, std::size_t at) {
  return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

// Compares the remaining length with n instead of adding at + n, so a huge size read from a record
// cannot wrap around.
ByteView Slice(ByteView b, std::size_t at, std::size_t n) {
  if (at > b.size() || b.size() - at < n) Damaged("a record runs past the end of the archive");
  return b.subspan(at, n);
}

std::string Text(ByteView b) { return std::string(b.begin(), b.end()); }

// The local record of `entry` starting at `offset`; returns its end.
std::size_t ReadLocalRecord(ByteView archive, std::size_t offset, ZipArchiveEntry& entry, std::uint16_t flags) {
  const ZipEntryHeader& h = entry.header;
  if (Get32(archive, offset) != kZipLocalHeaderSig) EntryDamaged(h.name, "no local header where it should start");
  // In a local header the method is at 8, the name length at 26 and the extra length at 28; the
  // name and extra field follow the 30 fixed bytes.
  const std::size_t nameLength = Get16(archive, offset + 26), extraLength = Get16(archive, offset + 28);
  if (Text(Slice(archive, offset + kLocalHeaderSize, nameLength)) != h.name || Get16(archive, offset + 8) != h.method)
    EntryDamaged(h.name, "the local header differs from the central record");
  const std::size_t dataStart = offset + kLocalHeaderSize + nameLength + extraLength;
  // The data size comes from the central record, because with flag bit 3 the local header's sizes
  // may be zero.
  entry.compressedData = Slice(archive, dataStart, h.compressedSize);
  std::size_t end = dataStart + h.compressedSize;
  if (flags & 0x0008) {
    // The descriptor's signature is optional in the format; its values must agree.
    if (Get32(archive, end) == kZipDataDescriptorSig) end += 4;
    // The descriptor is 12 bytes without its signature and 16 with it. Either way, its CRC and
    // sizes must equal the central record's.
    if (Get32(archive, end) != h.crc || Get32(archive, end + 4) != h.compressedSize ||
        Get32(archive, end + 8) != h.size)
      EntryDamaged(h.name, "the data descriptor differs from the central record");
    end += 12;
  }
  // The record spans header, name, extra field, data and descriptor, so a copy of it keeps the
  // entry exactly as stored.
  entry.localRecord = archive.subspan(offset, end - offset);
  return end;
}

}  // namespace

std::vector<ZipArchiveEntry> ReadZip(ByteView archive) {
  // Our packages carry no archive comment: the end record is the last 22 bytes.
  if (archive.size() < kEndOfCentralDirSize) Damaged("too short for a ZIP archive");
  const std::size_t eocd = archive.size() - kEndOfCentralDirSize;
  if (Get32(archive, eocd) != kZipEndOfCentralDirSig) Damaged("no end of central directory record at its end");
  // The end record holds the disk numbers at 4 and 6, entries on this disk at 8, all entries at
  // 10, directory size at 12 and directory start at 16.
  const std::uint16_t count = Get16(archive, eocd + 10);
  const std::uint32_t centralSize = Get32(archive, eocd + 12), centralStart = Get32(archive, eocd + 16);
  if (Get16(archive, eocd + 4) != 0 || Get16(archive, eocd + 6) != 0 || Get16(archive, eocd + 8) != count)
    Damaged("an archive on several disks");
  // The directory must end exactly where the end record begins; for example, start 1000 and size
  // 200 need the end record at 1200.
  if (centralStart > eocd || eocd - centralStart != centralSize) Damaged("the central directory is not where it says");

  std::vector<ZipArchiveEntry> entries;
  std::size_t central = centralStart, local = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (Get32(archive, central) != kZipCentralHeaderSig) Damaged("a damaged central directory");
    ZipArchiveEntry e;
    const std::uint16_t flags = Get16(archive, central + 8);
    e.header.method = Get16(archive, central + 10);
    e.header.time = Get16(archive, central + 12);
    e.header.date = Get16(archive, central + 14);
    e.header.crc = Get32(archive, central + 16);
    e.header.compressedSize = Get32(archive, central + 20);
    e.header.size = Get32(archive, central + 24);
    const std::size_t nameLength = Get16(archive, central + 28);
    // A central record is 46 fixed bytes plus name, extra field and comment, so a 10-byte name
    // with neither of the others makes 56.
    const std::size_t recordSize =
        kCentralHeaderSize + nameLength + Get16(archive, central + 30) + Get16(archive, central + 32);
    e.header.name = Text(Slice(archive, central + kCentralHeaderSize, nameLength));
    if (flags & 0x0001) EntryDamaged(e.header.name, "encrypted");
    if (e.header.method != kZipStored && e.header.method != kZipDeflated)
      EntryDamaged(e.header.name, "neither stored nor deflated");
    if (Get16(archive, central + 34) != 0) Damaged("an archive on several disks");
    // `local` is where the previous local record ended (0 at first), which forces entries to be
    // contiguous and in directory order.
    if (Get32(archive, central + 42) != local) EntryDamaged(e.header.name, "does not follow the entry before it");
    e.centralRecord = Slice(archive, central, recordSize);
    local = ReadLocalRecord(archive, local, e, flags);
    central += recordSize;
    entries.push_back(std::move(e));
  }
  // Together with the check above, this leaves no stray bytes: the last local record must end at
  // the directory, and the last central record at the end record.
  if (local != centralStart || central != eocd) Damaged("bytes between the entries and the central directory");
  return entries;
}

Bytes EntryContent(const ZipArchiveEntry& entry) {
  const ZipEntryHeader& h = entry.header;
  Bytes content;
  if (h.method == kZipStored) {
    if (h.size != h.compressedSize) EntryDamaged(h.name, "stored, with two sizes");
    content.assign(entry.compressedData.begin(), entry.compressedData.end());
  } else {
    try {
      // Inflate is given the expected size; any error it reports becomes a BadPackage naming the
      // entry.
      content = Inflate(entry.compressedData, h.size);
    } catch (const InflateError& e) {
      EntryDamaged(h.name, e.what());
    }
  }
  // The CRC is checked on the content actually produced, for stored and inflated entries alike.
  if (Crc32(content) != h.crc) EntryDamaged(h.name, "the CRC-32 does not match the content");
  return content;
}

}  // namespace velmora::signing
