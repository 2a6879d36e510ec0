/*
 * Decides whether a package ZIP may be installed, in the order and with the error codes the TV
 * uses. checkPackage reads the ZIP and config.xml to match the id, then checks the author
 * signature and each signatureN.xml through checkSignature. That check covers structure and role,
 * certificate decoding, the chain against the matching TrustStore anchors, the references, the XML
 * signature through libxmlsec1, and whether every file is signed. libxmlsec1 reads referenced
 * files only through I/O callbacks that serve the package's in-memory entries, via a global map
 * pointer guarded by a mutex; initVerifier sets these callbacks and the shared key manager up
 * once. Checks throw Failed, and checkPackage turns the first one into its result code and reason.
 */
#include "verify.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/x509_vfy.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "zip.h"

namespace tvsim {

namespace {

// Elements are matched by local name and namespace URI, and the role and profile URIs are compared
// with the URI attribute of Role and Profile elements.
constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kPropsNs[] = "http://www.w3.org/2009/xmldsig-properties";
constexpr char kWidgetNs[] = "http://www.w3.org/ns/widgets";
constexpr char kTizenNs[] = "http://tizen.org/ns/widgets";
constexpr char kProfileUri[] = "http://www.w3.org/ns/widgets-digsig#profile";
constexpr char kAuthorRole[] = "http://www.w3.org/ns/widgets-digsig#role-author";
constexpr char kDistributorRole[] = "http://www.w3.org/ns/widgets-digsig#role-distributor";

// Thrown by the checks and caught in checkPackage; an empty reason means the certificateMessage
// text for the code is used.
struct Failed {
  int code;
  std::string reason;
};

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// NONET keeps the parser off the network, and parse errors are silenced; a failed parse gives a
// null Doc.
Doc parseXml(const std::string& text) {
  return Doc(xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             &xmlFreeDoc);
}

// A null node, a non-element or a node without a namespace never matches.
bool is(xmlNode* n, const char* name, const char* ns) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name) && n->ns &&
         xmlStrEqual(n->ns->href, BAD_CAST ns);
}

// A missing attribute reads as an empty string, so it fails any comparison with an expected value.
std::string attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

std::string text(xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

// Walks siblings and their descendants depth first, so matches come in document order.
void collect(xmlNode* n, const char* name, const char* ns, std::vector<xmlNode*>& out) {
  for (; n; n = n->next) {
    if (is(n, name, ns)) out.push_back(n);
    collect(n->children, name, ns, out);
  }
}

std::vector<xmlNode*> all(xmlDoc* d, const char* name, const char* ns) {
  std::vector<xmlNode*> out;
  collect(xmlDocGetRootElement(d), name, ns, out);
  return out;
}

// Whitespace such as line breaks inside the element is stripped first. EVP_DecodeBlock counts
// padding as zero bytes, so one byte per trailing = is removed: "QQ==" decodes to 3 bytes, minus 2
// gives 1. A length that is not a multiple of 4, or a decode error, gives an empty string, which
// the caller treats as code -2.
std::string decodeBase64(const std::string& in) {
  std::string clean;
  for (char c : in)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  std::string out(clean.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
  if (n < 0 || clean.size() % 4 != 0) return {};
  std::size_t pad = clean.size() >= 2 ? (clean.end()[-1] == '=') + (clean.end()[-2] == '=') : 0;
  out.resize(std::size_t(n) - pad);
  return out;
}

// One PEM text may hold several certificates, and all are read until none remains; the store takes
// its own reference, so each parsed certificate is freed here.
std::shared_ptr<X509_STORE> parseAnchors(const std::vector<std::string>& pems) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) throw std::runtime_error("out of memory for the trust store");
  for (const auto& pem : pems) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store.get(), c);
      X509_free(c);
    }
  }
  return store;
}

std::string hex(const unsigned char* md, unsigned len) {
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < len; ++i) std::snprintf(b, sizeof b, "%02x", md[i]), hex += b;
  return hex;
}

// SHA-256 over the certificate's DER form, as 64 lower-case hex digits; the author's fingerprint
// identifies an app's author across installs.
std::string fingerprint(X509* c) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  X509_digest(c, EVP_sha256(), md, &len);
  return hex(md, len);
}

// "%2F" and friends back to bytes; nullopt for a malformed escape.
std::optional<std::string> percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // A % needs two hex digits after it: "a%2Fb" gives "a/b", while a trailing "%4" refuses the
    // whole string.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return std::nullopt;
    out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A Reference URI that names a file of the package: relative, no scheme, no way out.
std::optional<std::string> packagePath(const std::string& uri) {
  // Absolute paths, schemes, fragments and queries are refused on the raw URI. .. and backslashes
  // are refused after decoding, so "%2E%2E" is caught too; any name containing .., even a..b, is
  // refused.
  if (uri.empty() || uri[0] == '/' || uri.find(':') != std::string::npos || uri.find('#') != std::string::npos ||
      uri.find('?') != std::string::npos)
    return std::nullopt;
  auto path = percentDecode(uri);
  if (!path || path->find("..") != std::string::npos || path->find('\\') != std::string::npos) return std::nullopt;
  return path;
}

// --- libxmlsec1 reads Reference files through these, from the package in memory only ---
std::mutex verifyMutex;
// The I/O callbacks take no context, so the files being verified are reached through this pointer,
// set and cleared by xmlsecVerify while verifyMutex is held.
const std::map<std::string, std::string>* currentFiles = nullptr;
// Made once: its default set-up parses the system's certificate bundle, which costs more than a
// whole package check. The bundle plays no part in the check: libxmlsec1 is told not to verify
// certificates, that was done against the TV's own anchors.
xmlSecKeysMngr* keysManager = nullptr;

// A read cursor into one package entry's bytes.
struct OpenEntry {
  const std::string* data;
  std::size_t pos;
};

// Claims a URI only when it names an entry of the package being verified; initVerifier removed the
// default handlers, so nothing else can be read.
int ioMatch(const char* uri) {
  auto path = packagePath(uri ? uri : "");
  return path && currentFiles && currentFiles->count(*path) ? 1 : 0;
}

// Called for a URI that ioMatch accepted, so the decoded path is an entry of currentFiles.
void* ioOpen(const char* uri) {
  auto path = packagePath(uri);
  return new OpenEntry{&currentFiles->at(*path), 0};
}

int ioRead(void* ctx, char* buf, int len) {
  auto* e = static_cast<OpenEntry*>(ctx);
  // Copies up to len bytes from the cursor; returns 0 once the entry is exhausted.
  std::size_t n = std::min<std::size_t>(std::size_t(len), e->data->size() - e->pos);
  std::memcpy(buf, e->data->data() + e->pos, n);
  e->pos += n;
  return int(n);
}

int ioClose(void* ctx) {
  delete static_cast<OpenEntry*>(ctx);
  return 0;
}

bool xmlsecVerify(xmlDoc* doc, const std::map<std::string, std::string>& files) {
  std::lock_guard<std::mutex> lock(verifyMutex);
  currentFiles = &files;
  static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
  // Registers Id attributes as XML IDs, so the "#prop" reference can resolve to its element.
  xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
  std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> ctx(xmlSecDSigCtxCreate(keysManager),
                                                                      &xmlSecDSigCtxDestroy);
  if (!ctx) return false;
  // The chain and the validity dates were checked before, with the TV's own error codes.
  ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
  // Relative file names count as "remote" to libxmlsec1; only the package's own entries can be
  // read through the callbacks registered in initVerifier.
  ctx->enabledReferenceUris = xmlSecTransformUriTypeAny;
  // A zero return only means processing finished; the signature is good only when the status also
  // says it succeeded.
  bool ok = xmlSecDSigCtxVerify(ctx.get(), xmlDocGetRootElement(doc)) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  currentFiles = nullptr;
  return ok;
}

// Expired maps to -6 and not yet valid to -7; any other chain error becomes -3.
int chainCode(int err) {
  switch (err) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return -6;
    case X509_V_ERR_CERT_NOT_YET_VALID: return -7;
    default: return -3;
  }
}

// Accepts author-signature.xml or a top-level signatureN.xml with N a positive number without a
// leading zero: signature1.xml and signature12.xml pass, but signature01.xml, signature.xml (13
// characters) and a/signature1.xml do not.
bool isSignatureFile(const std::string& name) {
  if (name == "author-signature.xml") return true;
  if (name.size() < 14 || name.rfind("signature", 0) != 0 || name.find('/') != std::string::npos) return false;
  std::string digits = name.substr(9, name.size() - 9 - 4);
  return name.substr(name.size() - 4) == ".xml" && !digits.empty() &&
         digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0';
}

// Checks one signature file in the TV's order; returns its signer's certificate.
Cert checkSignature(const std::string& file, bool author, const ZipContents& z, X509_STORE* anchors,
                    std::optional<std::time_t> at) {
  // Structure and role failures give -1, certificate decoding -2, the chain -3, -6 or -7,
  // references and the signature -4, and coverage -5, checked in that order.
  Doc doc = parseXml(z.files.at(file));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  const char* role = author ? kAuthorRole : kDistributorRole;
  // The root must be a Signature whose Id names the role being checked.
  if (!is(root, "Signature", kDsigNs) || attr(root, "Id") != (author ? "AuthorSignature" : "DistributorSignature"))
    throw Failed{-1, ""};
  bool roleOk = false, profileOk = false;
  for (xmlNode* r : all(doc.get(), "Role", kPropsNs)) roleOk |= attr(r, "URI") == role;
  for (xmlNode* p : all(doc.get(), "Profile", kPropsNs)) profileOk |= attr(p, "URI") == kProfileUri;
  if (!roleOk || !profileOk) throw Failed{-1, ""};

  // The first certificate is taken as the signer, and the rest are offered as untrusted
  // intermediates for building the chain.
  std::vector<Cert> certs;
  for (xmlNode* c : all(doc.get(), "X509Certificate", kDsigNs)) {
    std::string der = decodeBase64(text(c));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = der.empty() ? nullptr : d2i_X509(nullptr, &p, long(der.size()));
    if (!x) throw Failed{-2, ""};
    certs.emplace_back(x, &X509_free);
  }
  if (certs.empty()) throw Failed{-2, ""};

  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(),
                                                                       [](STACK_OF(X509) * s) { sk_X509_free(s); });
  for (std::size_t i = 1; i < certs.size(); ++i) sk_X509_push(untrusted.get(), certs[i].get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> vctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  X509_STORE_CTX_init(vctx.get(), anchors, certs[0].get(), untrusted.get());
  // The TV's store holds the issuing CAs themselves; they need not be roots.
  X509_STORE_CTX_set_flags(vctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // With a fixed time in the trust store, validity dates are checked at that moment instead of
  // now.
  if (at) X509_STORE_CTX_set_time(vctx.get(), 0, *at);
  if (X509_verify_cert(vctx.get()) != 1) throw Failed{chainCode(X509_STORE_CTX_get_error(vctx.get())), ""};

  std::set<std::string> referenced;
  bool prop = false;
  for (xmlNode* ref : all(doc.get(), "Reference", kDsigNs)) {
    std::string uri = attr(ref, "URI");
    if (uri == "#prop") {
      prop = true;
      continue;
    }
    auto path = packagePath(uri);
    // A reference to anything but an existing package file fails with -4 before any cryptographic
    // check.
    if (!path || !z.files.count(*path)) throw Failed{-4, ""};
    referenced.insert(*path);
  }
  if (!xmlsecVerify(doc.get(), z.files)) throw Failed{-4, ""};

  // The signature must cover its properties through #prop, and every file must be referenced.
  // Signature files are exempt, except that a distributor signature must also cover
  // author-signature.xml.
  if (!prop) throw Failed{-5, ""};
  for (const auto& [name, bytes] : z.files) {
    if (isSignatureFile(name) && !(name == "author-signature.xml" && !author)) continue;
    if (!referenced.count(name)) throw Failed{-5, ""};
  }
  return std::move(certs[0]);
}

// Whether the certificate's subjectAltName lists this URI.
bool listsUri(X509* cert, const std::string& uri) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  // Compares the URI entries of subjectAltName byte for byte, stopping at the first match.
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type != GEN_URI) continue;
    const ASN1_IA5STRING* v = n->d.uniformResourceIdentifier;
    found =
        std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), std::size_t(ASN1_STRING_length(v))) == uri;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// A privilege only partner-level certificates may grant. The sources name a few; network.partner
// is our assumption from its name.
bool partnerLevel(const std::string& privilege) {
  // Privileges that a public-level distributor certificate may not grant.
  static const std::set<std::string> partner = {
      "http://developer.samsung.com/privilege/network.partner",
      "http://developer.samsung.com/privilege/hostedapp_deviceapi_allow",
      "http://developer.samsung.com/privilege/esplay",
  };
  return partner.count(privilege) != 0;
}

// A distributor certificate from a CA whose name says Public grants the public level only.
bool publicLevel(X509* distributor) {
  // The issuer's common name decides: a certificate without one reads as empty and is not public
  // level.
  char cn[256] = "";
  X509_NAME_get_text_by_NID(X509_get_issuer_name(distributor), NID_commonName, cn, sizeof cn);
  return std::string(cn).find("Public") != std::string::npos;
}

// What a TV of Tizen 7.0 on asks of the distributor beyond its signature; throws Failed.
void checkForDevice(X509* distributor, const std::string& deviceId, xmlDoc* config) {
  // The distributor must list this device's id in its subjectAltName, or the chain code -3
  // results. A public-level distributor also may not sign a config.xml requesting a partner-level
  // privilege; the first such privilege names the mismatch.
  if (!listsUri(distributor, "URN:tizen:deviceid=" + deviceId)) throw Failed{-3, ""};
  if (!publicLevel(distributor)) return;
  for (xmlNode* p : all(config, "privilege", kTizenNs)) {
    const std::string name = attr(p, "name");
    if (partnerLevel(name))
      throw Failed{kPrivilegeLevelMismatch,
                   "Signature error : :Check config.xml| - Current certificate signature level = "
                   "public||[MISMATCHED_PRIVILEGE_LEVEL]| - " +
                       name + "   >> Use at least partner signatured certificate.|:"};
  }
}

}  // namespace

void initVerifier() {
  // A set key manager marks set-up as done, so later calls return at once.
  if (keysManager) return;
  xmlInitParser();
  if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
    throw std::runtime_error("libxmlsec1 failed to start");
  xmlSecErrorsDefaultCallbackEnableOutput(0);
  // Only the package itself may be read while verifying: no files, no network.
  xmlSecIOCleanupCallbacks();
  xmlSecIORegisterCallbacks(ioMatch, ioOpen, ioRead, ioClose);
  keysManager = xmlSecKeysMngrCreate();
  if (!keysManager || xmlSecCryptoAppDefaultKeysMngrInit(keysManager) < 0)
    throw std::runtime_error("libxmlsec1 has no key manager");
}

// Author and distributor anchors go into separate stores, so each signature role is checked only
// against its own CAs.
TrustStore::TrustStore(const std::vector<std::string>& authorCaPem, const std::vector<std::string>& distributorCaPem,
                       std::optional<std::time_t> at)
    : author(parseAnchors(authorCaPem)), distributor(parseAnchors(distributorCaPem)), at(at) {}

// Message text for the signature codes -1 to -7; any other code reads as "Unknown error".
std::string certificateMessage(int code) {
  switch (code) {
    case -1: return "Invalid format of signature file";
    case -2: return "Invalid certificate encoding in signature";
    case -3: return "Invalid certificate chain with certificate in signature.";
    case -4: return "Invalid signature";
    case -5: return "Invalid file reference. An unsigned file was found.";
    case -6: return "Certificate in signature has expired";
    case -7: return "Certificate in signature is not yet valid";
  }
  return "Unknown error";
}

namespace {

// Code 118 is the one install prints as "install failed[118]" with this reason.
PackageCheck notInstallable(const std::string& reason) {
  PackageCheck r;
  r.code = 118;
  r.reason = reason;
  return r;
}

}  // namespace

// The same hex form as fingerprint, over arbitrary bytes.
std::string sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return hex(md, len);
}

PackageCheck checkPackage(const std::string& zipBytes, const std::string& id, const TrustStore& trust,
                          const std::optional<std::string>& deviceId) {
  PackageCheck r;
  ZipContents z;
  try {
    // An unreadable ZIP and a missing or unparsable config.xml are both not installable (118)
    // rather than signature errors.
    z = readZip(zipBytes);
  } catch (const ZipError& e) {
    return notInstallable(std::string("package is not a readable ZIP: ") + e.what());
  }
  auto config = z.files.find("config.xml");
  Doc doc = config == z.files.end() ? Doc(nullptr, &xmlFreeDoc) : parseXml(config->second);
  if (!doc) return notInstallable("package has no readable config.xml");
  auto apps = all(doc.get(), "application", kTizenNs);
  r.appId = apps.empty() ? "" : attr(apps[0], "id");
  const std::string package = apps.empty() ? "" : attr(apps[0], "package");
  // The requested id may match either the application id or its package attribute, but appId
  // always keeps the application id, under which install stores the app.
  if (r.appId != id && (package.empty() || package != id))
    return notInstallable("config.xml names the application '" + r.appId + "', not '" + id + "'");
  for (xmlNode* n : all(doc.get(), "name", kWidgetNs)) {
    r.appName = text(n);
    break;
  }

  std::vector<std::string> distributors;
  // The files map is ordered by name, so distributor signatures are checked in name order, with
  // signature10.xml before signature2.xml.
  for (const auto& [name, bytes] : z.files)
    if (name != "author-signature.xml" && isSignatureFile(name)) distributors.push_back(name);
  try {
    // A package without an author signature or without any distributor signature fails as an
    // invalid format, -1.
    if (!z.files.count("author-signature.xml") || distributors.empty()) throw Failed{-1, ""};
    r.authorFingerprint =
        fingerprint(checkSignature("author-signature.xml", true, z, trust.author.get(), trust.at).get());
    for (const auto& d : distributors) {
      Cert signer = checkSignature(d, false, z, trust.distributor.get(), trust.at);
      // With a device id, each distributor must pass the device check right after its own
      // signature check.
      if (deviceId) checkForDevice(signer.get(), *deviceId, doc.get());
    }
  } catch (const Failed& f) {
    // Only the first failure is reported; if a distributor fails, the author fingerprint is
    // already set.
    r.code = f.code;
    r.reason = f.reason.empty() ? certificateMessage(f.code) : f.reason;
  }
  return r;
}

}  // namespace tvsim
