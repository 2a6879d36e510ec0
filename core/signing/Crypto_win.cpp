// CryptoAPI and CNG as every Windows from 7 on has them, and as Wine has them:
// - the PKCS#12 file goes into an in-memory store (PKCS12_NO_PERSIST_KEY: nothing is written to
//   the user's key containers); its key comes as the store's key context;
// - Wine's import gives a legacy provider whose RSA_FULL type cannot hash SHA-256, so a legacy
//   key is exported (CRYPT_EXPORTABLE) and imported into an RSA/AES provider of our own, which
//   can; real Windows gives a CNG key for an import that is not persisted, signed with NCrypt.
// crypt32.dll and ncrypt.dll are no known DLLs: both come from the system folder at run time.
#include "Crypto.h"

#include "SigningError.h"
#include "WinText.h"

#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

namespace velmora::signing {
namespace {

// A null module gives a null pointer, so Complete also catches a DLL that did not load. The cast
// through void* turns the FARPROC into the typed pointer.
template <class F>
F Function(HMODULE dll, const char* name) {
  return dll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
}

// Members initialise in declaration order, so dll is loaded before any Function call reads it.
struct Crypt32 {
  HMODULE dll = winsys::LoadSystemLibrary(L"crypt32.dll");
  decltype(&PFXIsPFXBlob) isPfx = Function<decltype(&PFXIsPFXBlob)>(dll, "PFXIsPFXBlob");
  decltype(&PFXImportCertStore) import = Function<decltype(&PFXImportCertStore)>(dll, "PFXImportCertStore");
  decltype(&CertEnumCertificatesInStore) next =
      Function<decltype(&CertEnumCertificatesInStore)>(dll, "CertEnumCertificatesInStore");
  decltype(&CertGetCertificateContextProperty) property =
      Function<decltype(&CertGetCertificateContextProperty)>(dll, "CertGetCertificateContextProperty");
  decltype(&CertDuplicateCertificateContext) duplicate =
      Function<decltype(&CertDuplicateCertificateContext)>(dll, "CertDuplicateCertificateContext");
  decltype(&CertFreeCertificateContext) release =
      Function<decltype(&CertFreeCertificateContext)>(dll, "CertFreeCertificateContext");
  decltype(&CertCloseStore) close = Function<decltype(&CertCloseStore)>(dll, "CertCloseStore");
  decltype(&CertCreateCertificateContext) create =
      Function<decltype(&CertCreateCertificateContext)>(dll, "CertCreateCertificateContext");
  decltype(&CryptVerifyCertificateSignatureEx) verify =
      Function<decltype(&CryptVerifyCertificateSignatureEx)>(dll, "CryptVerifyCertificateSignatureEx");

  bool Complete() const {
    return isPfx && import && next && property && duplicate && release && close && create && verify;
  }
};

// The static loads crypt32.dll once per process. Completeness is checked on every call, so each
// caller gets SystemFailed rather than calling a null pointer.
const Crypt32& Crypt() {
  static const Crypt32 crypt32;
  if (!crypt32.Complete())
    throw SigningError(SigningProblem::SystemFailed, "crypt32.dll", "it lacks a function we need");
  return crypt32;
}

// Only CngKey reaches these functions, so ncrypt.dll is first loaded when a CNG key signs or
// reports its modulus.
struct NCrypt {
  HMODULE dll = winsys::LoadSystemLibrary(L"ncrypt.dll");
  decltype(&NCryptSignHash) sign = Function<decltype(&NCryptSignHash)>(dll, "NCryptSignHash");
  decltype(&NCryptExportKey) exportKey = Function<decltype(&NCryptExportKey)>(dll, "NCryptExportKey");
};

const NCrypt& NCryptFunctions() {
  static const NCrypt ncrypt;
  if (!ncrypt.sign || !ncrypt.exportKey)
    throw SigningError(SigningProblem::SystemFailed, "ncrypt.dll", "it cannot be loaded from the system folder");
  return ncrypt;
}

// GetLastError is read at once, before any other call can overwrite it, and turned into a UTF-8
// message.
[[noreturn]] void Fail(const char* what) {
  throw SigningError(SigningProblem::SystemFailed, what, winsys::Utf8(winsys::SystemMessage(GetLastError())));
}

// An RSA/AES provider without containers: SHA-256 and our imported legacy keys live there.
class AesProvider {
 public:
  // CRYPT_VERIFYCONTEXT gives a provider without a key container, so imported keys last only as
  // long as the handle. CRYPT_SILENT forbids any UI.
  AesProvider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      Fail("no RSA/AES cryptographic provider");
  }
  ~AesProvider() { CryptReleaseContext(handle_, 0); }
  AesProvider(const AesProvider&) = delete;
  AesProvider& operator=(const AesProvider&) = delete;
  HCRYPTPROV get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

class Hash {
 public:
  // Hashes the whole input in one call. The size is cast to DWORD.
  Hash(HCRYPTPROV provider, ByteView data) {
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &handle_)) Fail("SHA-256 is not available");
    if (!CryptHashData(handle_, data.data(), static_cast<DWORD>(data.size()), 0)) Fail("SHA-256 failed");
  }
  ~Hash() { CryptDestroyHash(handle_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  HCRYPTHASH get() const { return handle_; }

 private:
  HCRYPTHASH handle_ = 0;
};

// The parameter is taken by value so callers can move their buffer in.
Bytes Reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// A key exported from the store's legacy provider into our own.
class LegacyKey : public PrivateKey {
 public:
  // provider_ is declared first and so is constructed before this body imports into it. keySpec_
  // is kept because CryptSignHashW selects the key in provider_ by that spec.
  LegacyKey(HCRYPTPROV storeProvider, DWORD keySpec) : keySpec_(keySpec) {
    HCRYPTKEY storeKey = 0;
    if (!CryptGetUserKey(storeProvider, keySpec, &storeKey)) Fail("the PKCS#12 key cannot be opened");
    DWORD size = 0;
    Bytes blob;
    // The first export only reports the size; the comma expression resizes blob before the second
    // export fills it.
    const bool exported = CryptExportKey(storeKey, 0, PRIVATEKEYBLOB, 0, nullptr, &size) &&
                          (blob.resize(size), CryptExportKey(storeKey, 0, PRIVATEKEYBLOB, 0, blob.data(), &size));
    CryptDestroyKey(storeKey);
    if (!exported) Fail("the PKCS#12 key cannot be exported");
    // BLOBHEADER, RSAPUBKEY (its bit length), then the modulus, least significant byte first.
    const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    // For example, a 2048-bit key gives bitlen 2048, so 256 modulus bytes follow the 8-byte
    // BLOBHEADER and 12-byte RSAPUBKEY, starting at offset 20. They are reversed to big-endian and
    // leading zeros are stripped, matching Certificate.rsaModulus.
    const std::size_t modulusStart = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY), modulusSize = rsa->bitlen / 8;
    if (blob.size() >= modulusStart + modulusSize)
      modulus_ = Reversed(Bytes(blob.begin() + modulusStart, blob.begin() + modulusStart + modulusSize));
    while (!modulus_.empty() && modulus_[0] == 0) modulus_.erase(modulus_.begin());
    const bool imported = CryptImportKey(provider_.get(), blob.data(), size, 0, 0, &key_);
    // The private key material is wiped from the heap before the import result is checked, so the
    // wipe happens on failure too.
    SecureZeroMemory(blob.data(), blob.size());
    if (!imported) Fail("the PKCS#12 key cannot be imported");
  }
  ~LegacyKey() override { CryptDestroyKey(key_); }

  Bytes SignSha256(ByteView data) const override {
    // The hash is made in provider_, since CryptSignHashW signs with the key of keySpec_ in the
    // hash's own provider.
    Hash hash(provider_.get(), data);
    DWORD size = 0;
    if (!CryptSignHashW(hash.get(), keySpec_, nullptr, 0, nullptr, &size)) Fail("RSA-SHA256 signing failed");
    Bytes signature(size);
    if (!CryptSignHashW(hash.get(), keySpec_, nullptr, 0, signature.data(), &size)) Fail("RSA-SHA256 signing failed");
    signature.resize(size);
    return Reversed(std::move(signature));  // CryptoAPI writes it least significant byte first
  }

  Bytes Modulus() const override { return modulus_; }

 private:
  AesProvider provider_;
  DWORD keySpec_;
  HCRYPTKEY key_ = 0;
  Bytes modulus_;
};

// A CNG key, alive as long as the certificate context that carries it.
class CngKey : public PrivateKey {
 public:
  // Duplicating adds a reference, so closing the store in OpenPkcs12 leaves this context and its
  // key valid. The destructor drops that reference.
  CngKey(PCCERT_CONTEXT certificate, NCRYPT_KEY_HANDLE key) : certificate_(Crypt().duplicate(certificate)), key_(key) {}
  ~CngKey() override { Crypt().release(certificate_); }

  Bytes SignSha256(ByteView data) const override {
    // NCryptSignHash signs a digest, not data, so SHA-256 is computed first; 32 is its length. The
    // padding info names SHA-256 for the PKCS#1 DigestInfo, and the first call, with no buffer,
    // only reports the size.
    const Bytes digest = Sha256(data);
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    auto* d = const_cast<PBYTE>(digest.data());
    DWORD size = 0;
    if (NCryptFunctions().sign(key_, &padding, d, 32, nullptr, 0, &size, BCRYPT_PAD_PKCS1) != ERROR_SUCCESS)
      throw SigningError(SigningProblem::SystemFailed, "NCryptSignHash", "RSA-SHA256 signing failed");
    Bytes signature(size);
    if (NCryptFunctions().sign(key_, &padding, d, 32, signature.data(), size, &size, BCRYPT_PAD_PKCS1) != ERROR_SUCCESS)
      throw SigningError(SigningProblem::SystemFailed, "NCryptSignHash", "RSA-SHA256 signing failed");
    signature.resize(size);
    return signature;
  }

  Bytes Modulus() const override {
    // BCRYPT_RSAKEY_BLOB, then the public exponent and the modulus, both big-endian.
    DWORD size = 0;
    Bytes blob;
    if (NCryptFunctions().exportKey(key_, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0) != ERROR_SUCCESS)
      return {};
    blob.resize(size);
    if (NCryptFunctions().exportKey(key_, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size, &size, 0) !=
            ERROR_SUCCESS ||
        size < sizeof(BCRYPT_RSAKEY_BLOB))
      return {};
    // For example, with cbPublicExp 3 and cbModulus 256, the modulus starts at
    // sizeof(BCRYPT_RSAKEY_BLOB) + 3, and the blob must reach 256 bytes past that. CNG already
    // writes big-endian, so unlike LegacyKey nothing is reversed.
    const auto* header = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob.data());
    const std::size_t start = sizeof(BCRYPT_RSAKEY_BLOB) + header->cbPublicExp;
    if (size < start + header->cbModulus) return {};
    Bytes modulus(blob.begin() + start, blob.begin() + start + header->cbModulus);
    while (!modulus.empty() && modulus[0] == 0) modulus.erase(modulus.begin());
    return modulus;
  }

 private:
  PCCERT_CONTEXT certificate_;
  NCRYPT_KEY_HANDLE key_;
};

std::unique_ptr<PrivateKey> KeyOf(PCCERT_CONTEXT certificate) {
  CERT_KEY_CONTEXT context{};
  DWORD size = sizeof context;
  // A certificate with no key context gives no key.
  if (!Crypt().property(certificate, CERT_KEY_CONTEXT_PROP_ID, &context, &size)) return nullptr;
  // CERT_NCRYPT_KEY_SPEC marks a CNG handle. Any other spec names a key in the legacy provider
  // hContext carries.
  if (context.dwKeySpec == CERT_NCRYPT_KEY_SPEC) return std::make_unique<CngKey>(certificate, context.hNCryptKey);
  return std::make_unique<LegacyKey>(context.hCryptProv, context.dwKeySpec);
}

}  // namespace

Pkcs12Contents OpenPkcs12(ByteView bytes, const std::string& password, const std::string& file) {
  const Crypt32& crypt = Crypt();
  // The const_cast is only to fit the API's non-const blob.
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
  if (!crypt.isPfx(&blob)) throw SigningError(SigningProblem::Unreadable, file, "not a PKCS#12 file");
  std::wstring wide = winsys::Utf16(password);
  // Clearing the error first means that ERROR_SUCCESS after a failed import shows a silent
  // failure. The UTF-16 copy of the password is wiped straight after the error is read.
  SetLastError(ERROR_SUCCESS);
  HCERTSTORE store = crypt.import(&blob, wide.c_str(), PKCS12_NO_PERSIST_KEY | CRYPT_EXPORTABLE);
  const DWORD error = GetLastError();
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  if (!store) {
    // Windows says ERROR_INVALID_PASSWORD; Wine sets no error at all for a failed decryption.
    if (error == ERROR_INVALID_PASSWORD || error == ERROR_SUCCESS)
      throw SigningError(SigningProblem::WrongPassword, file, "the password does not open it");
    throw SigningError(SigningProblem::Unreadable, file,
                       "cannot open it: " + winsys::Utf8(winsys::SystemMessage(error)));
  }
  Pkcs12Contents contents;
  try {
    // Passing c back to next releases c. The key is taken from the first certificate that has one,
    // and every certificate is still copied.
    for (PCCERT_CONTEXT c = crypt.next(store, nullptr); c; c = crypt.next(store, c)) {
      contents.certificates.emplace_back(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
      if (!contents.key) contents.key = KeyOf(c);
    }
  } catch (const SigningError& e) {
    crypt.close(store, 0);
    throw SigningError(SigningProblem::Unreadable, file, e.what());
  }
  crypt.close(store, 0);
  return contents;
}

Bytes Sha256(ByteView data) {
  // Each call acquires and releases its own provider.
  AesProvider provider;
  Hash hash(provider.get(), data);
  Bytes digest(32);
  DWORD size = 32;
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &size, 0) || size != 32) Fail("SHA-256 failed");
  return digest;
}

bool IsSignedBy(ByteView certificate, ByteView issuer) {
  const Crypt32& crypt = Crypt();
  PCCERT_CONTEXT subject = crypt.create(X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size()));
  PCCERT_CONTEXT signer = crypt.create(X509_ASN_ENCODING, issuer.data(), static_cast<DWORD>(issuer.size()));
  // A context that could not be created makes the result false. Both are checked as certificate
  // contexts, the subject's signature against the issuer's public key.
  const bool verified =
      subject && signer &&
      crypt.verify(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT, const_cast<CERT_CONTEXT*>(subject),
                   CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(signer), 0, nullptr);
  if (subject) crypt.release(subject);
  if (signer) crypt.release(signer);
  return verified;
}

}  // namespace velmora::signing
