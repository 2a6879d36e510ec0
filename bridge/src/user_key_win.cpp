#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "WinText.h"
#include "platform.h"
#include "rsa_der.h"
#include "user_key.h"
#include "wire.h"

namespace bridge {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw wire::Error("this PC's key '" + path + "': " + why);
}

std::string lastErrorText() { return winsys::Utf8(winsys::SystemMessage(GetLastError())); }

// CryptoAPI's calls, looked up in advapi32 from the system folder at first use; the enhanced RSA
// and AES provider that every Windows (and Wine) has makes and uses the key.
struct CryptoApi {
  decltype(&CryptAcquireContextW) acquireContext = nullptr;
  decltype(&CryptReleaseContext) releaseContext = nullptr;
  decltype(&CryptGenKey) genKey = nullptr;
  decltype(&CryptImportKey) importKey = nullptr;
  decltype(&CryptExportKey) exportKey = nullptr;
  decltype(&CryptDestroyKey) destroyKey = nullptr;
  decltype(&CryptCreateHash) createHash = nullptr;
  decltype(&CryptSetHashParam) setHashParam = nullptr;
  decltype(&CryptSignHashW) signHash = nullptr;
  decltype(&CryptDestroyHash) destroyHash = nullptr;
};

template <class Fn>
void lookUp(HMODULE dll, const char* name, Fn& fn) {
  if (dll) fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (!fn) throw wire::Error(std::string("the system lacks ") + name + " (advapi32.dll)");
}

const CryptoApi& cryptoApi() {
  static const CryptoApi api = [] {
    HMODULE dll = winsys::LoadSystemLibrary(L"advapi32.dll");
    CryptoApi a;
    lookUp(dll, "CryptAcquireContextW", a.acquireContext);
    lookUp(dll, "CryptReleaseContext", a.releaseContext);
    lookUp(dll, "CryptGenKey", a.genKey);
    lookUp(dll, "CryptImportKey", a.importKey);
    lookUp(dll, "CryptExportKey", a.exportKey);
    lookUp(dll, "CryptDestroyKey", a.destroyKey);
    lookUp(dll, "CryptCreateHash", a.createHash);
    lookUp(dll, "CryptSetHashParam", a.setHashParam);
    lookUp(dll, "CryptSignHashW", a.signHash);
    lookUp(dll, "CryptDestroyHash", a.destroyHash);
    return a;
  }();
  return api;
}

// A key pair with its provider, released together.
class Provider {
 public:
  Provider() : api_(cryptoApi()) {
    if (!api_.acquireContext(&prov_, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      throw wire::Error("the system's RSA provider: " + lastErrorText());
  }
  ~Provider() {
    if (key_) api_.destroyKey(key_);
    api_.releaseContext(prov_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  const CryptoApi& api() const { return api_; }
  HCRYPTPROV handle() const { return prov_; }
  HCRYPTKEY& key() { return key_; }

 private:
  const CryptoApi& api_;
  HCRYPTPROV prov_ = 0;
  HCRYPTKEY key_ = 0;
};

// A PRIVATEKEYBLOB: BLOBHEADER, RSAPUBKEY, then n, p, q, dp, dq, qinv and d, each little-endian
// in a field of the modulus's size or half of it.
constexpr std::size_t kFull = wire::kAuthModulusBytes, kHalf = kFull / 2;
constexpr std::size_t kBlobHead = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
constexpr std::size_t kBlobSize = kBlobHead + 2 * kFull + 5 * kHalf;

std::string reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

std::vector<BYTE> blobOf(const wire::RsaPrivateKey& k) {
  std::vector<BYTE> blob(kBlobSize);
  auto* header = reinterpret_cast<BLOBHEADER*>(blob.data());
  header->bType = PRIVATEKEYBLOB;
  header->bVersion = CUR_BLOB_VERSION;
  header->aiKeyAlg = CALG_RSA_SIGN;
  auto* rsa = reinterpret_cast<RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
  rsa->magic = 0x32415352;  // "RSA2": a private key
  rsa->bitlen = 8 * kFull;
  if (k.n.size() != kFull || k.e.size() > 4) return {};
  rsa->pubexp = 0;
  for (char c : k.e) rsa->pubexp = rsa->pubexp << 8 | std::uint8_t(c);
  std::size_t at = kBlobHead;
  for (auto [part, width] : {std::pair{&k.n, kFull},
                             {&k.p, kHalf},
                             {&k.q, kHalf},
                             {&k.dp, kHalf},
                             {&k.dq, kHalf},
                             {&k.qinv, kHalf},
                             {&k.d, kFull}}) {
    if (part->size() > width) return {};
    std::string le = reversed(*part);
    std::copy(le.begin(), le.end(), blob.begin() + std::ptrdiff_t(at));
    at += width;
  }
  return blob;
}

wire::RsaPrivateKey keyOf(const std::vector<BYTE>& blob) {
  const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
  auto field = [&](std::size_t at, std::size_t width) {
    std::string be = reversed(std::string_view(reinterpret_cast<const char*>(blob.data()) + at, width));
    return be.substr(std::min(be.find_first_not_of('\0'), be.size()));
  };
  wire::RsaPrivateKey k;
  for (DWORD e = rsa->pubexp; e != 0; e >>= 8) k.e.insert(k.e.begin(), char(e & 0xff));
  std::size_t at = kBlobHead;
  for (auto [part, width] : {std::pair{&k.n, kFull},
                             {&k.p, kHalf},
                             {&k.q, kHalf},
                             {&k.dp, kHalf},
                             {&k.dq, kHalf},
                             {&k.qinv, kHalf},
                             {&k.d, kFull}}) {
    *part = field(at, width);
    at += width;
  }
  return k;
}

class CryptoApiKey final : public UserKey {
 public:
  CryptoApiKey(std::unique_ptr<Provider> prov, wire::RsaPublicKey pub)
      : UserKey(std::move(pub)), prov_(std::move(prov)) {}

  std::string signToken(std::string_view token) const override {
    const CryptoApi& api = prov_->api();
    std::lock_guard<std::mutex> lock(m_);
    HCRYPTHASH hash = 0;
    std::string sig(wire::kAuthModulusBytes, '\0');
    DWORD len = DWORD(sig.size());
    // The token is the digest itself: the provider wraps it in SHA-1's DigestInfo.
    bool ok = api.createHash(prov_->handle(), CALG_SHA1, 0, 0, &hash) &&
              api.setHashParam(hash, HP_HASHVAL, reinterpret_cast<const BYTE*>(token.data()), 0) &&
              api.signHash(hash, AT_SIGNATURE, nullptr, 0, reinterpret_cast<BYTE*>(sig.data()), &len);
    std::string why = ok ? "" : lastErrorText();
    if (hash) api.destroyHash(hash);
    if (!ok || token.size() != wire::kAuthTokenSize) throw wire::Error("signing the TV's token: " + why);
    // CryptoAPI gives the signature least significant byte first.
    sig.resize(len);
    return reversed(sig);
  }

 private:
  std::unique_ptr<Provider> prov_;
  mutable std::mutex m_;
};

std::unique_ptr<UserKey> parse(const std::string& path, const std::string& text) {
  auto der = wire::unpemRsaPrivateKey(text);
  auto key = der ? wire::decodeRsaPrivateKey(*der) : std::nullopt;
  if (!key) fail(path, "not an RSA private key in PEM");
  std::vector<BYTE> blob = blobOf(*key);
  if (blob.empty() || !(std::uint8_t(key->n[0]) & 0x80)) fail(path, "not an RSA key of 2048 bits");
  auto prov = std::make_unique<Provider>();
  if (!prov->api().importKey(prov->handle(), blob.data(), DWORD(blob.size()), 0, 0, &prov->key()))
    fail(path, "the system does not take the key: " + lastErrorText());
  wire::RsaPublicKey pub{key->n, reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER))->pubexp};
  SecureZeroMemory(blob.data(), blob.size());
  return std::make_unique<CryptoApiKey>(std::move(prov), std::move(pub));
}

// The file's text; nullopt when it does not exist.
std::optional<std::string> readFile(const std::string& path) {
  HANDLE f = CreateFileW(winsys::Utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return std::nullopt;
    fail(path, winsys::Utf8(winsys::SystemMessage(err)));
  }
  std::string text;
  char buf[4096];
  DWORD n = 0;
  BOOL ok;
  while ((ok = ReadFile(f, buf, sizeof buf, &n, nullptr)) && n > 0 && text.size() < 64 * 1024) text.append(buf, n);
  std::string why = ok ? "" : lastErrorText();
  CloseHandle(f);
  if (!ok) fail(path, why);
  return text;
}

// A file only this process's user may open: a protected DACL with one entry, so that nothing is
// inherited from the folder.
class OwnerOnly {
 public:
  OwnerOnly() {
    PSID user = winsys::ProcessUser(GetCurrentProcess(), userBuf_);
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + (user ? GetLengthSid(user) : 0));
    if (!user || !InitializeAcl(reinterpret_cast<ACL*>(acl_.data()), DWORD(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(reinterpret_cast<ACL*>(acl_.data()), ACL_REVISION, GENERIC_ALL, user) ||
        !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, reinterpret_cast<ACL*>(acl_.data()), FALSE) ||
        !SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      throw wire::Error("cannot describe a file for this user alone: " + lastErrorText());
    attributes_.lpSecurityDescriptor = &sd_;
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<char> userBuf_, acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

std::string newKeyPem(const std::string& path) {
  Provider prov;
  const CryptoApi& api = prov.api();
  std::vector<BYTE> blob(kBlobSize);
  DWORD len = DWORD(blob.size());
  if (!api.genKey(prov.handle(), AT_SIGNATURE, DWORD(8 * kFull) << 16 | CRYPT_EXPORTABLE, &prov.key()) ||
      !api.exportKey(prov.key(), 0, PRIVATEKEYBLOB, 0, blob.data(), &len))
    fail(path, "making a key: " + lastErrorText());
  if (len != kBlobSize) fail(path, "making a key: the system made no 2048-bit RSA key");
  std::string pem = wire::pemRsaPrivateKey(wire::encodeRsaPrivateKey(keyOf(blob)));
  SecureZeroMemory(blob.data(), blob.size());
  return pem;
}

// Writes a new key beside path and moves it there unless another process was first: the move
// never replaces a file, so a key a TV may already know is never lost.
void create(const std::string& path) {
  std::wstring wide = winsys::Utf16(path);
  auto slash = wide.find_last_of(L"\\/");
  // The key's own folder (Velmora in the user's profile); the ones above it exist.
  if (slash != std::wstring::npos && !CreateDirectoryW(wide.substr(0, slash).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    fail(path, "cannot make its folder: " + lastErrorText());
  std::string pem = newKeyPem(path);
  OwnerOnly owner;
  std::wstring temp = wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64());
  HANDLE f =
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) fail(path, "cannot write beside it: " + lastErrorText());
  DWORD written = 0;
  bool ok =
      WriteFile(f, pem.data(), DWORD(pem.size()), &written, nullptr) && written == pem.size() && FlushFileBuffers(f);
  std::string why = ok ? "" : lastErrorText();
  CloseHandle(f);
  if (ok && !MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    ok = false;
    why = lastErrorText();
  }
  DeleteFileW(temp.c_str());
  if (!ok) fail(path, why);
}

std::string envText(const wchar_t* name) {
  wchar_t buf[512];
  DWORD n = GetEnvironmentVariableW(name, buf, 512);
  return n > 0 && n < 512 ? winsys::Utf8(std::wstring_view(buf, n)) : std::string();
}

}  // namespace

std::unique_ptr<UserKey> UserKey::loadOrCreate(const std::string& path) {
  auto text = readFile(path);
  if (!text) {
    create(path);
    text = readFile(path);
    if (!text) fail(path, "gone right after it was made");
  }
  return parse(path, *text);
}

std::string userKeyPath() {
  std::string path = plat::getEnv("IU_KEY_FILE");
  if (!path.empty()) return path;
  std::string appData = plat::getEnv("APPDATA");
  if (appData.empty()) throw wire::Error("no APPDATA folder to keep this PC's key in (set APPDATA or IU_KEY_FILE)");
  return appData + "\\Velmora\\iu.key";
}

std::string userAtHost() {
  std::string user = envText(L"USERNAME");
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  std::string hostText = GetComputerNameW(host, &n) ? winsys::Utf8(std::wstring_view(host, n)) : "windows";
  return (user.empty() ? "user" : user) + "@" + hostText;
}

}  // namespace bridge
