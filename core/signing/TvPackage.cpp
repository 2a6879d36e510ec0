/*
 * Re-signs a widget package for one TV. ReadZip splits the vendor's archive, its signature entries
 * are dropped, and the contents of the other files are hashed in path order. The author signature
 * covers those files, and the distributor signature covers them plus the new author signature. The
 * output keeps every other entry's local and central record as stored, appends the two new entries
 * and rewrites every local offset.
 */
#include "TvPackage.h"

#include "SignatureText.h"
#include "SigningError.h"
#include "ZipReader.h"

#include <algorithm>
#include <limits>

namespace velmora::signing {
namespace {

[[noreturn]] void NotWidget(const std::string& what) {
  throw SigningError(SigningProblem::BadPackage, "the widget package", what);
}

// author-signature.xml and the distributor signatures signatureN.xml at the package's root.
bool IsSignatureFile(const std::string& name) {
  if (name == kAuthorSignatureFile) return true;
  if (!name.starts_with("signature") || !name.ends_with(".xml")) return false;
  // The digits sit between the 9-character prefix and the 4-character suffix. "signature12.xml"
  // gives "12" and counts as a signature file; "signature.xml" gives an empty string and does not.
  const std::string number = name.substr(9, name.size() - 9 - 4);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SignWith(SignatureRole role, const std::vector<SignedFile>& files, const SignerCredentials& signer) {
  return MakeSignature(role, files, {signer.certificate.der, signer.issuer}, *signer.key);
}

std::uint32_t Size32(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) NotWidget("too large for a ZIP archive without ZIP64");
  return static_cast<std::uint32_t>(size);
}

// The local-header offset sits 42 bytes into a central record and is written least significant
// byte first.
void SetOffset(Bytes& out, std::size_t centralRecordStart, std::uint32_t offset) {
  for (int i = 0; i < 4; ++i) out[centralRecordStart + 42 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
}

}  // namespace

Bytes SignPackageForTv(ByteView vendorPackage, const CertificatePair& pair) {
  const std::vector<ZipArchiveEntry> entries = ReadZip(vendorPackage);
  std::vector<const ZipArchiveEntry*> kept;
  const ZipArchiveEntry* vendorAuthorSignature = nullptr;
  std::vector<SignedFile> files;
  for (const ZipArchiveEntry& e : entries) {
    if (e.header.name == kAuthorSignatureFile) vendorAuthorSignature = &e;
    if (IsSignatureFile(e.header.name)) continue;
    kept.push_back(&e);
    // Directory entries stay in the archive but get no reference, since they have no content to
    // hash.
    if (e.header.name.ends_with("/")) continue;
    // References go in ascending order of path, not in archive order.
    auto place = std::find_if(files.begin(), files.end(), [&](const SignedFile& f) { return e.header.name < f.path; });
    files.insert(place, {e.header.name, Sha256(EntryContent(e))});
  }
  if (!vendorAuthorSignature) NotWidget("it has no author signature, so it is no widget package of ours");

  const std::string author = SignWith(SignatureRole::Author, files, pair.author);
  // The author signature's digest goes first, ahead of the path-sorted files, and only into the
  // distributor's list. This is why the author signature has to be made first.
  files.insert(files.begin(), SignedFile{kAuthorSignatureFile, Sha256(AsBytes(author))});
  const std::string distributor = SignWith(SignatureRole::Distributor, files, pair.distributor);

  Bytes out;
  std::vector<std::uint32_t> offsets;
  for (const ZipArchiveEntry* e : kept) {
    // Dropping the signature entries shifts every later record, so each kept record's new start is
    // noted for its central record.
    offsets.push_back(Size32(out.size()));
    out.insert(out.end(), e->localRecord.begin(), e->localRecord.end());
  }
  std::vector<ZipEntryHeader> added;
  for (const auto& [name, text] :
       {std::pair{kAuthorSignatureFile, &author}, std::pair{kDistributorSignatureFile, &distributor}}) {
    const Bytes packed = DeflateStored(AsBytes(*text));
    // Both new entries take the time and date of the vendor's author signature. The CRC and
    // uncompressed size are of the text; the compressed size is of the stored-block stream.
    ZipEntryHeader h{name,
                     kZipDeflated,
                     vendorAuthorSignature->header.time,
                     vendorAuthorSignature->header.date,
                     Crc32(AsBytes(*text)),
                     Size32(packed.size()),
                     Size32(text->size())};
    offsets.push_back(Size32(out.size()));
    AppendLocalHeader(out, h);
    out.insert(out.end(), packed.begin(), packed.end());
    AppendDataDescriptor(out, h);
    added.push_back(std::move(h));
  }

  const std::uint32_t centralStart = Size32(out.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t start = out.size();
    out.insert(out.end(), kept[i]->centralRecord.begin(), kept[i]->centralRecord.end());
    SetOffset(out, start, offsets[i]);
  }
  // The offsets of the new entries follow the kept ones in `offsets`, at indexes kept.size() and
  // kept.size() + 1.
  for (std::size_t i = 0; i < added.size(); ++i) AppendCentralHeader(out, added[i], offsets[kept.size() + i]);
  const std::size_t count = kept.size() + added.size();
  // The end record holds the entry count in 16 bits, so 65536 entries or more are refused rather
  // than truncated.
  if (count > 0xFFFF) NotWidget("too many entries for a ZIP archive without ZIP64");
  AppendEndOfCentralDirectory(out, static_cast<std::uint16_t>(count), Size32(out.size() - centralStart), centralStart);
  return out;
}

}  // namespace velmora::signing
