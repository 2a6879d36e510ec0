/*
 * Backs NewKey and the PKCS#12 primitives with the Windows CryptoAPI. CryptoApiKey generates an
 * exportable RSA-2048 signature key in a provider with no stored container, then reads it back by
 * exporting blobs: PUBLICKEYBLOB for the modulus and exponent, and PRIVATEKEYBLOB to rebuild a DER
 * PrivateKeyInfo. In both cases it reverses CryptoAPI's little-endian numbers into DER's
 * big-endian order. SystemPrimitives runs SHA-256, AES-256-CBC and random bytes through a separate
 * process-wide Provider from Primitives. Provider and Hash release their handles on destruction,
 * and failing calls throw a signing::TextError carrying GetLastError.
 */
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>

#include "Der.h"
#include "NewKey.h"
#include "SigningError.h"

namespace velmora::signin {

namespace {

[[noreturn]] void Fail(const char* what) {
  throw signing::TextError(std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")");
}

// A provider without a stored key container: keys made in it live in this process alone.
class Provider {
 public:
  Provider() {
    // CRYPT_SILENT keeps the provider from showing any user interface.
    if (!CryptAcquireContextW(&handle_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      Fail("CryptAcquireContext");
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  ~Provider() { CryptReleaseContext(handle_, 0); }
  HCRYPTPROV get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

class Hash {
 public:
  // Hashes the data at construction, ready for signing or for reading the hash value.
  Hash(HCRYPTPROV provider, std::span<const std::uint8_t> data) {
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &handle_)) Fail("CryptCreateHash");
    if (!CryptHashData(handle_, data.data(), static_cast<DWORD>(data.size()), 0)) Fail("CryptHashData");
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() { CryptDestroyHash(handle_); }
  HCRYPTHASH get() const { return handle_; }

 private:
  HCRYPTHASH handle_ = 0;
};

// CryptoAPI's numbers are little-endian; DER's are big-endian.
Der BigEndian(const std::uint8_t* littleEndian, size_t size) {
  Der out(littleEndian, littleEndian + size);
  // For example, the little-endian bytes 01 00 01 00 become 00 01 00 01.
  std::reverse(out.begin(), out.end());
  return out;
}

class CryptoApiKey : public NewKey {
 public:
  // Wine's PKCS#12 import, which reads the key back when the widget is signed, corrupts a key
  // one of whose CRT numbers is a byte shorter than half the modulus (the TV then finds the
  // signature invalid); such a key, about 1 in 85, is made again. Windows' own import reads it
  // well: there the loop ends at once but for that chance.
  CryptoApiKey() {
    // At most 16 keys are generated, and each earlier key is destroyed before the next. If none
    // passes, the last key is kept whatever its numbers.
    for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
      if (key_) CryptDestroyKey(key_);
      // The key length goes in the upper 16 bits of the flags. CRYPT_EXPORTABLE is required for
      // the PRIVATEKEYBLOB exports.
      if (!CryptGenKey(provider_.get(), AT_SIGNATURE, (2048u << 16) | CRYPT_EXPORTABLE, &key_)) Fail("CryptGenKey");
      if (CrtNumbersFull()) return;
    }
  }
  CryptoApiKey(const CryptoApiKey&) = delete;
  CryptoApiKey& operator=(const CryptoApiKey&) = delete;
  ~CryptoApiKey() override { CryptDestroyKey(key_); }

  RequestKey ForRequests() const override {
    const Der blob = Export(PUBLICKEYBLOB);
    // The blob holds a BLOBHEADER, then an RSAPUBKEY, then the modulus.
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    RequestKey request;
    request.modulus = BigEndian(blob.data() + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY), rsa->bitlen / 8);
    const DWORD e = rsa->pubexp;
    // The exponent is written as 4 big-endian bytes with any leading zero kept, so 65537 becomes
    // 00 01 00 01.
    request.exponent = {static_cast<std::uint8_t>(e >> 24), static_cast<std::uint8_t>(e >> 16),
                        static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e)};
    // The lambda captures this, so the signing function must not outlive this key.
    request.signSha256 = [this](std::span<const std::uint8_t> data) { return Sign(data); };
    return request;
  }

  Der PrivateKeyInfo() const override {
    Der blob = Export(PRIVATEKEYBLOB);
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    // For a 2048-bit key, full is 256 bytes and half is 128.
    const size_t full = rsa->bitlen / 8, half = rsa->bitlen / 16;
    const std::uint8_t* at = blob.data() + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    auto next = [&](size_t size) {
      Der number = BigEndian(at, size);
      at += size;
      return number;
    };
    const DWORD e = rsa->pubexp;
    // Init-declarators are evaluated left to right, so each next() call reads the following number
    // in the blob's order: n, p, q, dp, dq, qinv, d. Reordering these names would change what each
    // one reads.
    const Der n = next(full), p = next(half), q = next(half), dp = next(half), dq = next(half), qinv = next(half),
              d = next(full);
    using namespace der;
    // The RSAPrivateKey fields go in PKCS#1 order with version 0, which differs from the blob
    // order: d comes right after e.
    Der rsaPrivateKey = Sequence({SmallInteger(0), Integer(n), SmallInteger(e), Integer(d), Integer(p), Integer(q),
                                  Integer(dp), Integer(dq), Integer(qinv)});
    Der info = Sequence({SmallInteger(0), AlgorithmWithNull(kRsaEncryption), OctetString(rsaPrivateKey)});
    // Wipes the plain private bytes held in the blob and in the inner DER. Only the returned info
    // keeps them.
    SecureZeroMemory(blob.data(), blob.size());
    SecureZeroMemory(rsaPrivateKey.data(), rsaPrivateKey.size());
    return info;
  }

 private:
  static constexpr int kKeyAttempts = 16;

  // PRIVATEKEYBLOB: the modulus, then p, q, dp, dq and qinv of half its size each, least
  // significant byte first; a number whose top byte is zero is short.
  bool CrtNumbersFull() const {
    Der blob = Export(PRIVATEKEYBLOB);
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    const size_t full = rsa->bitlen / 8, half = rsa->bitlen / 16;
    const size_t first = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + full;
    // Makes sure the blob is long enough for the five half-size numbers before indexing into it.
    bool whole = blob.size() >= first + 5 * half;
    // Each number's top byte is its last byte. For 2048 bits, first = 8 + 12 + 256 = 276, so p's
    // top byte sits at 276 + 127 = 403, and a zero there means p is short.
    for (size_t number = 0; whole && number < 5; ++number) whole = blob[first + number * half + half - 1] != 0;
    SecureZeroMemory(blob.data(), blob.size());
    return whole;
  }

  Der Export(DWORD type) const {
    DWORD size = 0;
    // The first call only asks for the blob size, and the second fills the buffer.
    if (!CryptExportKey(key_, 0, type, 0, nullptr, &size)) Fail("CryptExportKey");
    Der blob(size);
    if (!CryptExportKey(key_, 0, type, 0, blob.data(), &size)) Fail("CryptExportKey");
    blob.resize(size);
    return blob;
  }

  Der Sign(std::span<const std::uint8_t> data) const {
    const Hash hash(provider_.get(), data);
    DWORD size = 0;
    if (!CryptSignHashW(hash.get(), AT_SIGNATURE, nullptr, 0, nullptr, &size)) Fail("CryptSignHash");
    Der signature(size);
    if (!CryptSignHashW(hash.get(), AT_SIGNATURE, nullptr, 0, signature.data(), &size)) Fail("CryptSignHash");
    // CryptSignHash writes the signature least significant byte first, so it is reversed.
    return BigEndian(signature.data(), size);
  }

  Provider provider_;
  HCRYPTKEY key_ = 0;
};

// A provider of its own for the primitives, made at first use.
const Provider& Primitives() {
  static const Provider provider;
  return provider;
}

}  // namespace

std::unique_ptr<NewKey> MakeNewKey() { return std::make_unique<CryptoApiKey>(); }

const Pkcs12Primitives& SystemPrimitives() {
  static const Pkcs12Primitives primitives{
      [](std::span<const std::uint8_t> data) {
        const Hash hash(Primitives().get(), data);
        Der digest(32);
        DWORD size = 32;
        // Fails unless exactly 32 digest bytes came back.
        if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &size, 0) || size != 32) Fail("SHA-256");
        return digest;
      },
      [](std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
        if (key.size() != 32 || iv.size() != 16) throw signing::TextError("AES-256-CBC takes 32 and 16 bytes");
        struct {
          BLOBHEADER header;
          DWORD size;
          BYTE key[32];
        } blob{{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_AES_256}, 32, {}};
        std::copy(key.begin(), key.end(), blob.key);
        HCRYPTKEY aes = 0;
        const bool imported =
            CryptImportKey(Primitives().get(), reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0, &aes);
        // Wiped whether or not the import succeeded.
        SecureZeroMemory(&blob, sizeof blob);
        if (!imported) Fail("CryptImportKey (AES)");
        Der out(data.begin(), data.end());
        // Leaves room for up to 16 bytes of padding.
        out.resize(data.size() + 16);
        // size goes in as the plaintext length and comes back as the ciphertext length, so 32
        // becomes 48.
        DWORD size = static_cast<DWORD>(data.size());
        // Only the IV is set, because a CryptoAPI AES key already defaults to CBC mode with PKCS#5
        // padding.
        const bool done = CryptSetKeyParam(aes, KP_IV, iv.data(), 0) &&
                          CryptEncrypt(aes, 0, TRUE, 0, out.data(), &size, static_cast<DWORD>(out.size()));
        // The key is destroyed before any throw, so a failure does not leak it.
        CryptDestroyKey(aes);
        if (!done) Fail("CryptEncrypt (AES-256-CBC)");
        out.resize(size);
        return out;
      },
      [](size_t count) {
        Der bytes(count);
        if (!CryptGenRandom(Primitives().get(), static_cast<DWORD>(count), bytes.data())) Fail("CryptGenRandom");
        return bytes;
      }};
  return primitives;
}

}  // namespace velmora::signin
