// The user's own certificates for signing the widget for a TV: one folder per user (see
// DefaultCertificateFolder) holding author.p12 and distributor.p12 (PKCS#12: the key, its
// certificate and, where known, the issuing CA) and password.txt (the first line is their
// password; no file, no password).
#pragma once

#include "Signer.h"
#include "SigningError.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace velmora::signing {

inline constexpr const char* kAuthorP12 = "author.p12";
inline constexpr const char* kDistributorP12 = "distributor.p12";
inline constexpr const char* kPasswordFile = "password.txt";

inline std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct CertificatePair {
  SignerCredentials author;
  SignerCredentials distributor;
};

// The folder's pair, each checked as LoadSigner does (Signer.h). A missing p12 file is
// Unreadable naming it; an unreadable password.txt likewise.
CertificatePair LoadCertificatePair(const std::string& folder, std::int64_t now = CurrentTime());

// The pair for the TV whose DUID is `duid`: NotForThisTv (naming the DUID) when the folder
// lacks either p12 file or the distributor certificate does not list the DUID; otherwise as
// LoadCertificatePair.
CertificatePair LoadCertificatesForTv(const std::string& folder, const std::string& duid,
                                      std::int64_t now = CurrentTime());

// Checks a pair as LoadCertificatePair does, and that the distributor certificate lists at
// least one DUID (NoDuid), then stores both files and the password (none: no password.txt)
// in `folder`, replacing what it held; returns the DUIDs listed. On any refusal the folder is
// left as it was.
std::vector<std::string> ImportCertificates(const std::string& authorP12, const std::string& distributorP12,
                                            const std::string& password, const std::string& folder,
                                            std::int64_t now = CurrentTime());

// The first line of a password file: up to the first LF, without a CR before it or a UTF-8
// byte order mark before it.
std::string PasswordLine(ByteView passwordFile);

}  // namespace velmora::signing
