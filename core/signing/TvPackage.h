// The widget signed again for one TV: the vendor's package with its two signature files made
// anew with the user's author and distributor keys. An installation, once it has the TV's DUID
// (ParseDuid of `getduid`'s answer, Duid.h), does before the push:
//
//   const CertificatePair pair = LoadCertificatesForTv(DefaultCertificateFolder(), duid);
//   const Bytes forTv = SignPackageForTv(vendorPackage, pair);  // staged in place of Velmora.wgt
//
// Both throw SigningError: its `problem` picks the cause shown, its `subject` is the DUID
// (NotForThisTv) or the file to name.
#pragma once

#include "Bytes.h"
#include "CertificateFolder.h"
#include "PrivateFiles.h"
#include "SigningError.h"

namespace velmora::signing {

// Every entry of `vendorPackage` other than its signature files is copied byte for byte (local
// records and central records as stored, offsets moved); the author signature, then the
// distributor's, which covers it, follow as the last two entries, deflated as stored blocks,
// with the vendor's signature entries' time. The file digests are computed from the entries'
// contents, unpacked and CRC-checked. Throws SigningError: BadPackage for an archive that is
// damaged or not a widget package; anything the signing keys report.
Bytes SignPackageForTv(ByteView vendorPackage, const CertificatePair& pair);

}  // namespace velmora::signing
