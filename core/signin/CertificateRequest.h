// The two certificate requests (PKCS#10) the sign-in sends, encoded here in DER and signed by
// the caller's key (RSA, SHA-256): one way on every system, byte for byte the same.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmora::signin {

using Der = std::vector<std::uint8_t>;

// What the requests need of a key made on this PC.
struct RequestKey {
  Der modulus;                                                        // big-endian
  Der exponent;                                                       // big-endian, e.g. {1, 0, 1}
  std::function<Der(std::span<const std::uint8_t> data)> signSha256;  // RSA PKCS#1 v1.5, SHA-256
};

// The author's request: subject CN = the account's e-mail, no extension.
Der AuthorRequest(const std::string& email, const RequestKey& key);

// The distributor's request: subject CN=TizenSDK and emailAddress = the account's e-mail, and an
// extension request for a non-critical subjectAltName whose URIs are URN:tizen:packageid= (empty)
// then URN:tizen:deviceid=<DUID> for each of duids, in order.
Der DistributorRequest(const std::string& email, const std::vector<std::string>& duids, const RequestKey& key);

// PEM text of a request ("CERTIFICATE REQUEST"), 64 characters a line.
std::string RequestPem(const Der& der);

// The DUIDs a new distributor certificate lists: those of the stored one (oldest first, as it
// lists them) and then this TV's, each once; beyond 10, the oldest go.
std::vector<std::string> DuidsToRequest(const std::vector<std::string>& stored, const std::string& duid);

constexpr size_t kMaxDuids = 10;

}  // namespace velmora::signin
