// Reading our own packages without zlib: the inflater against streams zlib made, the stored
// blocks we write read back, and archives damaged one field at a time.
#include "Inflate.h"
#include "SigningError.h"
#include "ZipFormat.h"
#include "ZipReader.h"

#include <gtest/gtest.h>

namespace velmora::signing {
namespace {

// Many repeated words, so level-9 zlib chose a dynamic Huffman block for this text; the stream
// below decodes to exactly these bytes, and a shortened copy of it feeds the damaged-stream cases.
const std::string kWords =
    "zeta gamma eta lambda alpha beta iota beta zeta kappa alpha iota delta alpha beta eta eta beta delta beta iota "
    "eta alpha kappa beta delta lambda lambda kappa alpha kappa kappa eta alpha delta alpha iota gamma epsilon eta "
    "gamma iota beta kappa epsilon iota lambda gamma beta kappa kappa lambda delta zeta beta iota mu beta kappa alpha";
// zlib, level 9, raw: one dynamic Huffman block.
const Bytes kWordsDeflated = {
    0x55, 0x4F, 0x41, 0x0E, 0xC0, 0x20, 0x08, 0xFB, 0x0A, 0x5F, 0xC3, 0x68, 0x36, 0x33, 0x98, 0x26, 0x73, 0x17, 0x5F,
    0xBF, 0x08, 0x38, 0xF1, 0x20, 0x22, 0x2D, 0xAD, 0xED, 0xA9, 0x21, 0x1C, 0xC8, 0x8C, 0x30, 0x3A, 0x42, 0x0E, 0x11,
    0x01, 0xA9, 0x9E, 0x08, 0x61, 0x4C, 0x72, 0x69, 0xD6, 0xF5, 0x51, 0x2E, 0xAC, 0x75, 0xE2, 0x02, 0xC5, 0x44, 0x6D,
    0x5B, 0x98, 0x47, 0x1E, 0x8A, 0x2E, 0xA1, 0xF4, 0x73, 0x55, 0xC8, 0x91, 0xCC, 0xDA, 0x2E, 0xEF, 0xA3, 0xBD, 0xD6,
    0x25, 0xE0, 0x8D, 0x45, 0xDB, 0x52, 0xD4, 0x27, 0x53, 0xB9, 0x61, 0xE5, 0x5A, 0x09, 0x4C, 0xC2, 0x18, 0x32, 0x37,
    0x3B, 0x65, 0x3A, 0x92, 0x56, 0x43, 0xD5, 0xAA, 0xA7, 0x2D, 0x0A, 0xBF, 0x9E, 0x2F, 0xFF, 0xF8, 0x00};

// The string's characters as bytes, one per char and with no terminator, in the form Inflate
// returns.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Inflate, StreamsZlibMade) {
  const struct {
    const char* what;
    Bytes stream;
    std::string text;
  } cases[] = {
      {"fixed codes", {0xCB, 0xC8, 0x04, 0x00}, "hi"},
      {"fixed codes, a match reaching back", {0x4B, 0x4C, 0x4A, 0x4E, 0x84, 0x21, 0x00}, "abcabcabcabc"},
      {"dynamic codes", kWordsDeflated, kWords},
      {"nothing", {0x03, 0x00}, ""},
  };
  // Inflate is given the size an entry would declare, here each text's length, and must return
  // exactly the text; the empty case checks that a stream holding only a final block yields no
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(Inflate(c.stream, c.text.size()), Of(c.text)) << c.what;
}

TEST(Inflate, StoredBlocksWeWriteReadBack) {
  // A stored block's length field holds at most 65535 bytes, so 65536 and 150000 round-trip only
  // if DeflateStored spreads the data over several blocks and Inflate joins them; 0 and 1 cover
  // the smallest streams.
  for (std::size_t size : {0, 1, 65535, 65536, 150000}) {
    Bytes data(size);
    // Adding i/256 to i*7 keeps the bytes from repeating every 256 positions, so blocks joined in
    // the wrong place or order would show.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    EXPECT_EQ(Inflate(DeflateStored(data), size), data) << size;
  }
}

TEST(Inflate, DamagedStreams) {
  // Dropping the last 8 bytes leaves a dynamic stream that ends before its final block is
  // complete.
  Bytes cut = kWordsDeflated;
  cut.resize(cut.size() - 8);
  const struct {
    const char* what;
    Bytes stream;
    std::size_t size;
  } cases[] = {
      {"cut short", cut, kWords.size()},
      {"one byte fewer than the entry says", kWordsDeflated, kWords.size() + 1},
      {"one byte more than the entry says", kWordsDeflated, kWords.size() - 1},
      {"block type 3", {0x07}, 0},
      {"stored length and complement differ", {0x01, 0x01, 0x00, 0x00, 0x00, 'x'}, 1},
      {"stored block past the end", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'x'}, 5},
      {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, 0},
      {"a match before the start", {0x03, 0x02, 0x00}, 3},
      {"empty", {}, 0},
  };
  // Every case must throw InflateError; the two size cases show that output one byte longer or
  // shorter than the declared size is refused, so the result must match that size exactly.
  for (const auto& c : cases) EXPECT_THROW(Inflate(c.stream, c.size), InflateError) << c.what;
}

// 0xCBF43926 is the standard CRC-32 check value for the ASCII digits 1 to 9.
TEST(ZipFormat, Crc32OfTheCheckString) { EXPECT_EQ(Crc32(AsBytes("123456789")), 0xCBF43926u); }

// A small archive as our packer lays it out: a directory entry and a file, stored blocks.
Bytes TwoEntryArchive() {
  Bytes out;
  // Pairs each header with the offset of its local header, which the central headers need once
  // every entry has been written.
  std::vector<std::pair<ZipEntryHeader, std::uint32_t>> written;
  // The directory entry "d/" has no content but still goes through DeflateStored, so its
  // compressed size is that of an empty stored stream, which has a final block and so is not zero.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"d/", ""}, {"d/a.txt", "hello, TV"}}) {
    const Bytes packed = DeflateStored(AsBytes(text));
    // The method is deflate even though the blocks are stored; the CRC and uncompressed size
    // describe the text and the compressed size the packed bytes, so the reader can check both.
    ZipEntryHeader h{name,
                     kZipDeflated,
                     0x645C,
                     0x5A21,
                     Crc32(AsBytes(text)),
                     static_cast<std::uint32_t>(packed.size()),
                     static_cast<std::uint32_t>(text.size())};
    // The offset is taken before the local header is appended, so it points at that header's first
    // byte.
    written.emplace_back(h, static_cast<std::uint32_t>(out.size()));
    AppendLocalHeader(out, h);
    out.insert(out.end(), packed.begin(), packed.end());
    // The descriptor after the data repeats the CRC and sizes; the reader compares it with the
    // central record, as the central-CRC damage case below requires.
    AppendDataDescriptor(out, h);
  }
  const auto centralStart = static_cast<std::uint32_t>(out.size());
  for (const auto& [h, offset] : written) AppendCentralHeader(out, h, offset);
  // Two entries, the central directory's length and its start; with no comment, the end record is
  // the archive's last 22 bytes.
  AppendEndOfCentralDirectory(out, 2, static_cast<std::uint32_t>(out.size() - centralStart), centralStart);
  return out;
}

TEST(ZipReader, ReadsEntriesWithTheirRecords) {
  const Bytes archive = TwoEntryArchive();
  const std::vector<ZipArchiveEntry> entries = ReadZip(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].header.name, "d/");
  EXPECT_EQ(entries[1].header.name, "d/a.txt");
  EXPECT_EQ(EntryContent(entries[1]), Of("hello, TV"));
  // The records cover the archive without a gap: local records, then the central ones.
  EXPECT_EQ(entries[0].localRecord.data(), archive.data());
  // Each record must start where the one before it ends: local records in entry order, then
  // central ones.
  EXPECT_EQ(entries[1].localRecord.data(), entries[0].localRecord.data() + entries[0].localRecord.size());
  EXPECT_EQ(entries[0].centralRecord.data(), entries[1].localRecord.data() + entries[1].localRecord.size());
  // Only the 22-byte end record follows the last central record, so no byte of the archive lies
  // outside some entry's records.
  EXPECT_EQ(entries[1].centralRecord.data() + entries[1].centralRecord.size() + 22, archive.data() + archive.size());
}

TEST(ZipReader, RefusesDamage) {
  const Bytes good = TwoEntryArchive();
  // The second entry's record offsets come from reading the good archive, so each damage case
  // below hits an exact field without recomputing the layout.
  const std::size_t secondLocal = ReadZip(good)[1].localRecord.data() - good.data();
  const std::size_t secondCentral = ReadZip(good)[1].centralRecord.data() - good.data();
  // Fields of the end record used below: the disk number at +4, the total entry count at +10, the
  // central directory's offset at +16 and the comment length at +20.
  const std::size_t eocd = good.size() - 22;
  auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes withComment = good;
  // A length of 1 with one byte appended makes a well-formed comment, so what is refused is a
  // comment as such, not a length that runs past the end.
  withComment[eocd + 20] = 1;
  withComment.push_back('!');
  Bytes gap = good;
  // A zero byte before the second local header shifts every later byte by one, leaving a byte
  // after the first entry that belongs to no record.
  gap.insert(gap.begin() + static_cast<std::ptrdiff_t>(secondLocal), 0);
  // In a central header +8 is the flags field, where 0x09 sets the encrypted bit with the
  // descriptor bit, +10 the method and +16 the CRC; in a local header +8 is the method, +30 the
  // name's first byte, and the first byte is the P of its signature.
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"empty", {}},
      {"cut inside the end record", Bytes(good.begin(), good.end() - 1)},
      {"an archive comment", withComment},
      {"several disks", changed(eocd + 4, 1)},
      {"central directory elsewhere", changed(eocd + 16, good[eocd + 16] + 1)},
      {"entry count too high", changed(eocd + 10, 3)},
      {"encrypted", changed(secondCentral + 8, 0x09)},
      {"compression method 12", changed(secondCentral + 10, 12)},
      {"central CRC differs from the descriptor", changed(secondCentral + 16, good[secondCentral + 16] ^ 1)},
      {"local name differs", changed(secondLocal + 30, 'D')},
      {"local method differs", changed(secondLocal + 8, 0)},
      {"a byte between two entries", gap},
      {"no local header where one should start", changed(secondLocal, 'Q')},
  };
  // Each damaged archive must throw a SigningError with BadPackage; returning normally is
  // reported, and any other exception escapes and fails the test.
  for (const auto& c : cases) {
    try {
      ReadZip(c.archive);
      ADD_FAILURE() << c.what << ": read";
    } catch (const SigningError& e) {
      EXPECT_EQ(e.problem, SigningProblem::BadPackage) << c.what;
    }
  }
}

TEST(ZipReader, ContentWithAnotherCrcIsRefused) {
  Bytes archive = TwoEntryArchive();
  const ZipArchiveEntry entry = ReadZip(archive)[1];
  // A stored block's header is one byte of block bits followed by two-byte LEN and NLEN, so +5 is
  // the first content byte, the h of hello.
  const std::size_t at = entry.compressedData.data() - archive.data() + 5;  // after the stored block's header
  // XOR with 0x20 turns h into H: the stream stays well-formed and the size unchanged, so ReadZip
  // still succeeds and only the CRC check in EntryContent can refuse it.
  archive[at] ^= 0x20;
  EXPECT_THROW(EntryContent(ReadZip(archive)[1]), SigningError);
}

}  // namespace
}  // namespace velmora::signing
