// The TV's package check: the package's identity, both widget signatures against the TV's
// trust store (chain and validity through OpenSSL, signature and digests through libxmlsec1),
// every file referenced, the distributor signature covering the author signature.
#pragma once

#include <openssl/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tvsim {

// The TV's trust anchors per role, parsed once and shared by every package check: parsing
// certificates costs far more than checking a package against them.
struct TrustStore {
  TrustStore() : TrustStore({}, {}) {}  // trusts nothing
  // PEM texts, each may hold several certificates.
  TrustStore(const std::vector<std::string>& authorCaPem, const std::vector<std::string>& distributorCaPem,
             std::optional<std::time_t> at = {});
  std::shared_ptr<X509_STORE> author, distributor;
  std::optional<std::time_t> at;  // verification time; now when empty
};

// The code of a distributor certificate below the privilege level the widget asks for.
constexpr int kPrivilegeLevelMismatch = -14;

struct PackageCheck {
  // 0 when the package may be installed; -1 .. -7 the certificate service's codes,
  // kPrivilegeLevelMismatch; 118 for a package that is not installable at all (unreadable ZIP,
  // wrong id).
  int code = 0;
  std::string reason;
  std::string appId;  // config.xml's application id
  std::string appName;
  std::string authorFingerprint;  // SHA-256 of the author's certificate, hex
};

// Starts libxmlsec1 and its key manager once per process.
void initVerifier();
// id: the application id, or the package id it starts with, as installers may name either.
// deviceId: a TV of Tizen 7.0 on demands that the distributor certificate lists this DUID
// (URN:tizen:deviceid=...) and is of the privilege level the widget asks for.
PackageCheck checkPackage(const std::string& zipBytes, const std::string& id, const TrustStore& trust,
                          const std::optional<std::string>& deviceId = {});
// SHA-256 of the bytes, hex: the installs' lines name the package the TV got by it.
std::string sha256Hex(const std::string& bytes);
// The reason text the TV prints for a certificate service code.
std::string certificateMessage(int code);

}  // namespace tvsim
