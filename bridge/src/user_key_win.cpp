#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "WinText.h"
#include "platform.h"
#include "threads.h"
#include "user_key.h"
#include "wire.h"

namespace bridge {

namespace {

std::string lastErrorText() { return winsys::Utf8(winsys::SystemMessage(GetLastError())); }

// CryptoAPI's calls, looked up in advapi32 from the system folder at first use; the enhanced RSA
// and AES provider that every Windows (and Wine) has makes and uses the key.
struct CryptoApi {
  decltype(&CryptAcquireContextW) acquireContext;
  decltype(&CryptGenKey) genKey;
  decltype(&CryptImportKey) importKey;
  decltype(&CryptExportKey) exportKey;
  decltype(&CryptDestroyKey) destroyKey;
  decltype(&CryptCreateHash) createHash;
  decltype(&CryptSetHashParam) setHashParam;
  decltype(&CryptSignHashW) signHash;
  decltype(&CryptDestroyHash) destroyHash;
  HCRYPTPROV provider;  // one for the process, never released
};
// In the order of CryptoApi's members.
constexpr const char* kCryptoCalls[] = {"CryptAcquireContextW", "CryptGenKey",     "CryptImportKey",
                                        "CryptExportKey",       "CryptDestroyKey", "CryptCreateHash",
                                        "CryptSetHashParam",    "CryptSignHashW",  "CryptDestroyHash"};
static_assert(sizeof(CryptoApi) == sizeof kCryptoCalls + sizeof(HCRYPTPROV));

const CryptoApi& cryptoApi() {
  static const CryptoApi api = [] {
    HMODULE dll = winsys::LoadSystemLibrary(L"advapi32.dll");
    CryptoApi a{};
    auto* calls = reinterpret_cast<FARPROC*>(&a);
    for (const char* name : kCryptoCalls)
      if (!dll || !(*calls++ = GetProcAddress(dll, name)))
        throw wire::Error(std::string("the system lacks ") + name + " (advapi32.dll)");
    if (!a.acquireContext(&a.provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                          CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      throw wire::Error("the system's RSA provider: " + lastErrorText());
    return a;
  }();
  return api;
}

// A private key blob: BLOBHEADER, RSAPUBKEY, then n, p, q, dp, dq, qinv and d, little-endian.
constexpr std::size_t kFull = wire::kAuthModulusBytes;
constexpr std::size_t kBlobHead = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
constexpr std::size_t kBlobSize = kBlobHead + 2 * kFull + 5 * kFull / 2;

std::string reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

class CryptoApiKey final : public UserKey {
 public:
  CryptoApiKey(HCRYPTKEY key, wire::RsaPublicKey pub) : UserKey(std::move(pub)), key_(key) {}
  ~CryptoApiKey() override { cryptoApi().destroyKey(key_); }

  std::string signToken(std::string_view token) const override {
    const CryptoApi& api = cryptoApi();
    // The provider holds one signature key: signings take turns.
    plat::Lock lock(m_);
    HCRYPTHASH hash = 0;
    std::string sig(kFull, '\0');
    DWORD len = DWORD(sig.size());
    // The token is the digest itself: the provider wraps it in SHA-1's DigestInfo.
    bool ok = token.size() == wire::kAuthTokenSize && api.createHash(api.provider, CALG_SHA1, 0, 0, &hash) &&
              api.setHashParam(hash, HP_HASHVAL, reinterpret_cast<const BYTE*>(token.data()), 0) &&
              api.signHash(hash, AT_SIGNATURE, nullptr, 0, reinterpret_cast<BYTE*>(sig.data()), &len);
    std::string why = ok ? "" : lastErrorText();
    if (hash) api.destroyHash(hash);
    if (!ok) throw wire::Error("signing the TV's token: " + why);
    // CryptoAPI gives the signature least significant byte first.
    return reversed(std::string_view(sig.data(), len));
  }

 private:
  HCRYPTKEY key_;
  mutable plat::Mutex m_;
};

}  // namespace

std::unique_ptr<UserKey> keyfile::parse(const std::string& path, const std::string& text) {
  std::string blob = text;
  auto* header = reinterpret_cast<BLOBHEADER*>(blob.data());
  auto* rsa = reinterpret_cast<RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
  if (blob.size() != kBlobSize || header->bType != PRIVATEKEYBLOB || rsa->magic != 0x32415352 /* "RSA2" */ ||
      rsa->bitlen != 8 * kFull)
    fail(path, "not a private key blob of RSA 2048");
  // A blob OpenSSL wrote names an exchange key: the provider signs with its signature key.
  header->aiKeyAlg = CALG_RSA_SIGN;
  const CryptoApi& api = cryptoApi();
  HCRYPTKEY handle = 0;
  bool imported =
      api.importKey(api.provider, reinterpret_cast<const BYTE*>(blob.data()), DWORD(blob.size()), 0, 0, &handle);
  wire::RsaPublicKey pub{reversed(std::string_view(blob).substr(kBlobHead, kFull)), rsa->pubexp};
  SecureZeroMemory(blob.data(), blob.size());
  if (!imported) fail(path, "the system does not take the key: " + lastErrorText());
  return std::make_unique<CryptoApiKey>(handle, std::move(pub));
}

// In the user's profile, which only the user (and the system's administrators) may read. A file
// that exists is never replaced: a TV may know its key.
void keyfile::create(const std::string& path) {
  std::wstring wide = winsys::Utf16(path);
  // The key's own folder (Velmora in the profile); the ones above it exist.
  auto slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos) CreateDirectoryW(wide.substr(0, slash).c_str(), nullptr);
  const CryptoApi& api = cryptoApi();
  HCRYPTKEY key = 0;
  std::string blob(kBlobSize, '\0');
  DWORD len = DWORD(blob.size());
  bool made = api.genKey(api.provider, AT_SIGNATURE, DWORD(8 * kFull) << 16 | CRYPT_EXPORTABLE, &key) &&
              api.exportKey(key, 0, PRIVATEKEYBLOB, 0, reinterpret_cast<BYTE*>(blob.data()), &len) && len == kBlobSize;
  std::string why = made ? "" : lastErrorText();
  if (key) api.destroyKey(key);
  if (!made) fail(path, "making a key: " + why);
  HANDLE f = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) return;  // another server made it first
    fail(path, lastErrorText());
  }
  DWORD written = 0;
  bool ok =
      WriteFile(f, blob.data(), DWORD(blob.size()), &written, nullptr) && written == blob.size() && FlushFileBuffers(f);
  why = ok ? "" : lastErrorText();
  SecureZeroMemory(blob.data(), blob.size());
  CloseHandle(f);
  // Half a key is worse than none: the next connect makes it again.
  if (!ok) DeleteFileW(wide.c_str()), fail(path, why);
}

std::string keyfile::defaultPath() {
  std::string appData = plat::getEnv("APPDATA");
  if (appData.empty()) throw wire::Error("no APPDATA folder to keep this PC's key in (set APPDATA or IU_KEY_FILE)");
  return appData + "\\Velmora\\iu.key";
}

std::string userAtHost() {
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  std::string user = plat::getEnv("USERNAME");
  return (user.empty() ? "user" : user) + "@" +
         (GetComputerNameW(host, &n) ? winsys::Utf8(std::wstring_view(host, n)) : "windows");
}

}  // namespace bridge
