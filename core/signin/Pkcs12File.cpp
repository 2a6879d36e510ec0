/*
 * Writes a PKCS#12 file of one private key and its certificates, using only the SHA-256, AES and
 * random functions passed in as Pkcs12Primitives; HMAC, PBKDF2 and the PKCS#12 MAC key derivation
 * are built on them here. WritePkcs12 encrypts the PKCS#8 key under PBES2 (PBKDF2-HMAC-SHA256 with
 * AES-256-CBC) and stores the certificates unencrypted. It links the key to the first certificate
 * by a shared localKeyId and seals the authenticated safe with an HMAC-SHA256 MAC keyed from the
 * password.
 */
#include "Pkcs12File.h"

#include "Der.h"

namespace velmora::signin {

namespace {

using namespace der;

constexpr unsigned kIterations = 2048;  // PBKDF2 and the MAC's key, as OpenSSL 3 writes them
constexpr size_t kBlock = 64;           // SHA-256's input block

Bytes Concat(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// RFC 7292 appendix B.2 with SHA-256, for a key of one hash length (the MAC's, id 3).
Bytes Pkcs12MacKey(const Pkcs12Primitives& system, const std::string& password, const Bytes& salt) {
  // Each password byte becomes a zero byte followed by that byte, so a 3-character password gives
  // 8 bytes with the terminator.
  Bytes bmp;  // the password as a BMPString with its terminating zero
  for (const char c : password) {
    bmp.push_back(0);
    bmp.push_back(static_cast<std::uint8_t>(c));
  }
  bmp.push_back(0);
  bmp.push_back(0);
  auto fill = [](const Bytes& part) {
    Bytes out;
    if (part.empty()) return out;
    // Repeats the part up to the next multiple of 64: a 16-byte salt becomes 64 bytes, its four
    // copies. An empty part stays empty.
    const size_t size = kBlock * ((part.size() + kBlock - 1) / kBlock);
    for (size_t i = 0; i < size; ++i) out.push_back(part[i % part.size()]);
    return out;
  };
  // The diversifier is 64 bytes of the value 3, the id for MAC keys.
  Bytes input(kBlock, 3);
  const Bytes i = Concat(fill(salt), fill(bmp));
  input.insert(input.end(), i.begin(), i.end());
  Bytes a = system.sha256(input);
  // 2048 hashes in all. One 32-byte output is the whole key, so no second block or I-adjustment
  // step is needed.
  for (unsigned r = 1; r < kIterations; ++r) a = system.sha256(a);
  return a;
}

Bytes LocalKeyIdAttributes(const Bytes& id) {
  return Tlv(kSet, Sequence({Oid(kLocalKeyId), Tlv(kSet, OctetString(id))}));
}

Bytes DataContentInfo(const Bytes& content) { return Sequence({Oid(kData), Tlv(kContext0, OctetString(content))}); }

}  // namespace

Bytes8 HmacSha256(const Pkcs12Primitives& system, std::span<const std::uint8_t> key,
                  std::span<const std::uint8_t> data) {
  Bytes k(key.begin(), key.end());
  // Keys longer than a block are hashed first. The key is then zero-padded to 64 bytes.
  if (k.size() > kBlock) k = system.sha256(k);
  k.resize(kBlock, 0);
  Bytes inner(kBlock), outer(kBlock);
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = k[i] ^ 0x36;
    outer[i] = k[i] ^ 0x5C;
  }
  // Computes H((K xor opad) || H((K xor ipad) || data)).
  return system.sha256(Concat(outer, system.sha256(Concat(inner, data))));
}

Bytes8 Pbkdf2Sha256(const Pkcs12Primitives& system, std::span<const std::uint8_t> password,
                    std::span<const std::uint8_t> salt, unsigned iterations, size_t length) {
  Bytes out;
  for (std::uint32_t block = 1; out.size() < length; ++block) {
    Bytes u =
        HmacSha256(system, password,
                   Concat(salt, Bytes{static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                                      static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)}));
    Bytes t = u;
    for (unsigned i = 1; i < iterations; ++i) {
      u = HmacSha256(system, password, u);
      // T is the XOR of every U in the chain.
      for (size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    out.insert(out.end(), t.begin(), t.end());
  }
  // Trims to the requested length. For 32 bytes, only one block is computed.
  out.resize(length);
  return out;
}

Bytes8 WritePkcs12(const Bytes8& privateKeyInfo, const std::vector<Bytes8>& certificates, const std::string& password,
                   const Pkcs12Primitives& system) {
  // certificates must not be empty, because front() is read. The key ID is the SHA-256 of the
  // first certificate.
  const Bytes keyId = system.sha256(certificates.front());

  // The key: PKCS#8 under PBES2.
  const Bytes salt = system.randomBytes(16), iv = system.randomBytes(16);
  // PBKDF2 takes the password's raw bytes, while the MAC key takes the two-byte form built by
  // Pkcs12MacKey.
  const Bytes passwordBytes(password.begin(), password.end());
  const Bytes key = Pbkdf2Sha256(system, passwordBytes, salt, kIterations, 32);
  // The salt and IV are fresh on each call, so two files of the same key never match byte for
  // byte.
  const Bytes encrypted = system.aes256CbcEncrypt(key, iv, privateKeyInfo);
  const Bytes pbes2 =
      Sequence({Oid(kPbes2),
                Sequence({Sequence({Oid(kPbkdf2), Sequence({OctetString(salt), SmallInteger(kIterations),
                                                            SmallInteger(32), AlgorithmWithNull(kHmacWithSha256)})}),
                          Sequence({Oid(kAes256Cbc), OctetString(iv)})})});
  const Bytes keyBag = Sequence(
      {Oid(kShroudedKeyBag), Tlv(kContext0, Sequence({pbes2, OctetString(encrypted)})), LocalKeyIdAttributes(keyId)});

  // The certificates in the clear: they are public.
  Bytes certBags;
  for (size_t i = 0; i < certificates.size(); ++i) {
    const Bytes bag = Sequence(
        {Oid(kCertBag), Tlv(kContext0, Sequence({Oid(kX509Certificate), Tlv(kContext0, OctetString(certificates[i]))})),
         i == 0 ? LocalKeyIdAttributes(keyId) : Bytes()});
    certBags.insert(certBags.end(), bag.begin(), bag.end());
  }
  const Bytes authenticatedSafe =
      Sequence({DataContentInfo(Tlv(kSequence, certBags)), DataContentInfo(Tlv(kSequence, keyBag))});

  const Bytes macSalt = system.randomBytes(16);
  // The MAC covers the authenticatedSafe bytes, the same bytes carried as the outer data content.
  const Bytes mac = HmacSha256(system, Pkcs12MacKey(system, password, macSalt), authenticatedSafe);
  // PFX version 3, followed by the MacData: the DigestInfo, the MAC salt and the iteration count.
  return Sequence({SmallInteger(3), DataContentInfo(authenticatedSafe),
                   Sequence({Sequence({AlgorithmWithNull(kSha256), OctetString(mac)}), OctetString(macSalt),
                             SmallInteger(kIterations)})});
}

}  // namespace velmora::signin
