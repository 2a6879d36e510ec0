// Reading a widget package: its entries in central-directory order, each with the raw bytes of
// its local record (header, data, data descriptor), so that a copy can keep them byte for byte.
#pragma once

#include "Bytes.h"
#include "ZipFormat.h"

#include <vector>

namespace velmora::signing {

struct ZipArchiveEntry {
  ZipEntryHeader header;    // from the central directory
  ByteView localRecord;     // local header to the end of the data descriptor, as stored
  ByteView centralRecord;   // the central directory record, as stored
  ByteView compressedData;  // the entry's data, as stored
};

// A single-disk archive without ZIP64, encryption or gaps: every local record follows the one
// before it, from offset 0 up to the central directory, in central-directory order. Throws
// SigningError (BadPackage) naming what is wrong.
std::vector<ZipArchiveEntry> ReadZip(ByteView archive);

// The entry's content: stored or inflated, its size and CRC-32 checked.
Bytes EntryContent(const ZipArchiveEntry& entry);

}  // namespace velmora::signing
