/*
 * Runs one sign-in from start to stored certificates. It reads what the certificate folder already
 * holds, listens on the loopback callback port, opens the browser with a random state and waits
 * for the account. Then, on a worker thread while the host keeps answering, it makes a fresh key
 * per certificate and requests the author certificate (unless a stored one still loads) and then
 * the distributor certificate. It checks each answer and builds and reads back its PKCS#12 file.
 * The files collect in memory and reach the folder in one save only after every step succeeded, so
 * a failure or cancel returns before anything is written.
 */
#include "TvCertificates.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "CallbackListener.h"
#include "Browser.h"
#include "Certificate.h"
#include "CertificateFolder.h"
#include "Crypto.h"
#include "Endpoints.h"
#include "Explain.h"
#include "NewKey.h"
#include "PrivateFiles.h"
#include "SamsungCas.h"
#include "Signer.h"
#include "SigningError.h"
#include "Trace.h"
#include "UrlText.h"
#include "WorkThread.h"

namespace velmora::signin {

namespace {

using Kind = TvCertificatesResult::Kind;
using signing::Bytes;

// The sign-in's five minutes; VELMORA_SIGNIN_WAIT_SECONDS (tests) may shorten them, never
// lengthen them.
std::chrono::milliseconds SignInLimit() {
  // Example: "30" gives 30 seconds; "600", "0", "-5" or text that is not a number gives the full
  // five minutes.
  const char* text = std::getenv("VELMORA_SIGNIN_WAIT_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 && seconds < 300 ? std::chrono::seconds(seconds) : std::chrono::minutes(5);
}

// Runs work on a thread of its own while the host keeps answering; false when the host ended
// the run meanwhile. The work is bounded (the HTTP stacks' timeouts), so it is waited for.
bool WhileWaiting(SignInHost& host, const std::function<void()>& work) {
  // Once KeepWaiting has said false, cancelled stays true and the host is not asked again while
  // the work goes on.
  bool cancelled = false;
  RunOnThread(work, [&] {
    if (!cancelled) cancelled = !host.KeepWaiting();
  });
  return !cancelled;
}

// Lets RSA moduli compare equal with or without a DER sign byte: {00 C3 ..} and {C3 ..} both
// become {C3 ..}; an empty or all-zero input becomes empty.
Bytes WithoutLeadingZeros(Bytes n) {
  n.erase(n.begin(), std::find_if(n.begin(), n.end(), [](std::uint8_t b) { return b != 0; }));
  return n;
}

// What the folder holds already: the author pair to keep, and the TVs of the distributor
// certificate.
struct Stored {
  std::optional<Bytes> authorP12;  // usable now with password
  std::string password;
  std::vector<std::string> duids;
};

// The password is read first because both stored files are opened with it; a missing password file
// leaves it empty. A distributor file that fails to open or parse only loses its TV list, and that
// list comes from the certificate whose modulus matches the file's key, the last one if several
// match.
Stored ReadStored(const std::string& folder) {
  Stored stored;
  if (const auto file = signing::ReadSmallFile(signing::PathIn(folder, signing::kPasswordFile))) {
    stored.password = signing::PasswordLine(*file);
  }
  if (auto author = signing::ReadSmallFile(signing::PathIn(folder, signing::kAuthorP12))) {
    try {
      signing::LoadSigner(*author, stored.password, signing::kAuthorP12, signing::CurrentTime());
      stored.authorP12 = std::move(author);
    } catch (const signing::SigningError& e) {
      // An author pair that cannot sign is replaced; the TV then wants the old copy uninstalled.
      Trace(std::string("the stored author certificate is not kept: ") + e.what());
    }
  }
  if (const auto distributor = signing::ReadSmallFile(signing::PathIn(folder, signing::kDistributorP12))) {
    try {
      const signing::Pkcs12Contents contents =
          signing::OpenPkcs12(*distributor, stored.password, signing::kDistributorP12);
      const Bytes modulus = contents.key ? WithoutLeadingZeros(contents.key->Modulus()) : Bytes();
      for (const Bytes& der : contents.certificates) {
        const signing::Certificate certificate = signing::ParseCertificate(der);
        if (WithoutLeadingZeros(certificate.rsaModulus) == modulus) stored.duids = certificate.deviceIds;
      }
    } catch (const std::exception& e) {
      Trace(std::string("the stored distributor certificate's TVs are not read: ") + e.what());
    }
  }
  return stored;
}

// Every other field keeps its default; detail is what ExplainSignIn shows.
TvCertificatesResult Failed(Kind kind, std::string detail = {}) {
  TvCertificatesResult result;
  result.kind = kind;
  result.detail = std::move(detail);
  return result;
}

// Refused and Unreadable are told apart before the transport failure is looked at; a timeout or
// unresolved name reports the base address, the other failures the stack's words, and any failure
// not named here becomes NoConnection.
TvCertificatesResult FromService(const ServiceAnswer& answer, const std::string& base) {
  if (answer.kind == ServiceAnswer::Kind::Refused) {
    TvCertificatesResult result = Failed(Kind::ServiceRefused);
    result.service = answer.error;
    return result;
  }
  if (answer.kind == ServiceAnswer::Kind::Unreadable) return Failed(Kind::BadAnswer, "no certificate in the answer");
  switch (answer.transport.failure) {
    case HttpsAnswer::Failure::NameNotResolved: return Failed(Kind::NameNotResolved, base);
    case HttpsAnswer::Failure::Tls: return Failed(Kind::Tls, answer.transport.detail);
    case HttpsAnswer::Failure::TimedOut: return Failed(Kind::ServiceTimedOut, base);
    default: return Failed(Kind::NoConnection, answer.transport.detail);
  }
}

// The answer's leaf and the CA that issued it, checked: the leaf is the key's, lists the TV
// (a distributor's), and was issued by a CA of the answer or one of Samsung's.
std::optional<std::string> CheckIssued(const ServiceAnswer& answer, const RequestKey& key, const std::string* duid,
                                       Bytes& leaf, Bytes& issuer) {
  // Returns nullopt on success, else the reason. leaf is assigned before the issuer search, so on
  // the last failure leaf is set and issuer is not. Candidates are the answer's further
  // certificates first, then Samsung's CAs; the first that signed the leaf becomes the issuer.
  const std::vector<Bytes>& certificates = answer.certificates;
  signing::Certificate parsed;
  try {
    parsed = signing::ParseCertificate(certificates.front());
  } catch (const std::exception& e) {
    return std::string("the certificate cannot be read: ") + e.what();
  }
  if (WithoutLeadingZeros(parsed.rsaModulus) != WithoutLeadingZeros(key.modulus)) {
    return std::string("the certificate is not for the key made on this PC");
  }
  // duid is null for the author request, which skips the TV check.
  if (duid && std::find(parsed.deviceIds.begin(), parsed.deviceIds.end(), *duid) == parsed.deviceIds.end()) {
    return "the distributor certificate does not list this TV (" + *duid + ")";
  }
  leaf = certificates.front();
  std::vector<signing::ByteView> candidates(certificates.begin() + 1, certificates.end());
  const auto& samsung = signing::SamsungCas();
  candidates.insert(candidates.end(), samsung.begin(), samsung.end());
  for (const signing::ByteView ca : candidates) {
    if (signing::IsSignedBy(leaf, ca)) {
      issuer.assign(ca.begin(), ca.end());
      return std::nullopt;
    }
  }
  return std::string("no CA of the answer nor of Samsung's issued the certificate");
}

}  // namespace

TvCertificatesResult MakeTvCertificates(const std::string& duid, int lang, SignInHost& host) {
  const std::string folder = signing::DefaultCertificateFolder();
  if (folder.empty()) return Failed(Kind::FolderNotSaved, "no home folder");
  Stored stored;
  // The folder is read before the listener opens, so an unreadable folder fails without a sign-in.
  try {
    stored = ReadStored(folder);
  } catch (const signing::SigningError& e) {
    return Failed(Kind::FolderNotSaved, e.what());
  }

  CallbackListener listener;
  const loopback::ListenResult listening = listener.Open(kCallbackPort);
  const std::string address = "127.0.0.1:" + std::to_string(kCallbackPort);
  // portTaken is looked at before the socket, so a port held by another program is told apart from
  // other listen failures.
  if (listening.portTaken) return Failed(Kind::PortTaken, address);
  if (listening.socket == loopback::kNoSocket) return Failed(Kind::ListenFailed, listening.error);
  // 16 random bytes, 32 hex digits; the same state goes into the sign-in URL and to listener.Wait.
  const std::string state = RandomHex(16);
  const std::string url = SignInUrl(SignInBase(), state);
  // Any lang other than kEnglish shows Russian here, while ExplainSignIn shows Russian only for
  // kRussian.
  const bool russian = lang != kEnglish;
  host.Show(russian
                ? "Войдите в учётную запись Samsung в браузере.\nЕсли он не открылся, откройте адрес: " + url
                : "Sign in with your Samsung account in the browser.\nIf it did not open, open this address: " + url);
  // A browser that did not start is not fatal: the user is given the address and the wait goes on.
  if (const std::string error = OpenBrowser(url); !error.empty()) {
    Trace("the browser did not start: " + error);
    host.OpenByHand(
        russian ? "Браузер не открылся (" + error + "). Откройте этот адрес в браузере, чтобы войти:\n" + url
                : "The browser did not open (" + error + "). Open this address in your browser to sign in:\n" + url);
  }
  const CallbackOutcome signedIn = listener.Wait(state, lang, SignInLimit(), [&] { return host.KeepWaiting(); });
  switch (signedIn.kind) {
    case CallbackOutcome::Kind::Accepted: break;
    case CallbackOutcome::Kind::TimedOut: return Failed(Kind::TimedOut);
    case CallbackOutcome::Kind::Cancelled: return Failed(Kind::Cancelled);
    case CallbackOutcome::Kind::Malformed: return Failed(Kind::MalformedCode);
    case CallbackOutcome::Kind::Failed: return Failed(Kind::ListenFailed, signedIn.error);
  }
  const SignInAccount& account = signedIn.account;
  host.Show(russian ? "Вход выполнен. Установщик получает сертификаты для этого телевизора у Samsung…"
                    : "Signed in. The installer is getting this TV's certificates from Samsung…");

  const std::string base = CertServiceBase();
  const bool keepAuthor = stored.authorP12.has_value();
  // A kept author file is encrypted with the stored password and the folder has one password file,
  // so the new distributor file reuses it; otherwise a fresh 32-hex-digit password serves both new
  // files.
  const std::string password = keepAuthor ? stored.password : RandomHex(16);
  const std::vector<std::string> duids = DuidsToRequest(stored.duids, duid);
  std::vector<std::pair<std::string, Bytes>> files;
  TvCertificatesResult result;
  const bool finished = WhileWaiting(host, [&] {
    // Sets result and returns false at the first failure; a fresh key is made for each
    // certificate.
    auto issue = [&](CertificateRole role, const std::string* forTv) -> bool {
      std::unique_ptr<NewKey> key;
      try {
        key = MakeNewKey();
      } catch (const std::exception& e) {
        result = Failed(Kind::KeyFailed, e.what());
        return false;
      }
      const RequestKey requestKey = key->ForRequests();
      const Der request = role == CertificateRole::Author ? AuthorRequest(account.email, requestKey)
                                                          : DistributorRequest(account.email, duids, requestKey);
      const ServiceAnswer answer = RequestCertificate(base, role, account, RequestPem(request));
      if (answer.kind != ServiceAnswer::Kind::Certificates) {
        result = FromService(answer, base);
        return false;
      }
      Bytes leaf, issuer;
      if (const auto problem = CheckIssued(answer, requestKey, forTv, leaf, issuer)) {
        result = Failed(Kind::BadAnswer, *problem);
        return false;
      }
      const char* name = role == CertificateRole::Author ? signing::kAuthorP12 : signing::kDistributorP12;
      try {
        // The file holds the leaf and the CA that CheckIssued found, in that order.
        Bytes p12 = key->Pkcs12({leaf, issuer}, password);
        // Read back as every later installation will read it: key, certificate, issuer, dates.
        signing::LoadSigner(p12, password, name, signing::CurrentTime());
        files.emplace_back(name, std::move(p12));
      } catch (const std::exception& e) {
        result = Failed(Kind::KeyFailed, e.what());
        return false;
      }
      return true;
    };
    // The author request comes first, so after a failed author request no distributor request is
    // sent.
    if (!keepAuthor && !issue(CertificateRole::Author, nullptr)) return;
    if (!issue(CertificateRole::Distributor, &duid)) return;
    result.kind = Kind::Made;
  });
  // A cancel during the work discards its result even when the work succeeded.
  if (!finished) return Failed(Kind::Cancelled);
  if (result.kind != Kind::Made) return result;
  // The password file is written only with a new password; a kept one is already in the folder.
  if (!keepAuthor) {
    const std::string line = password + "\n";
    files.emplace_back(signing::kPasswordFile, Bytes(line.begin(), line.end()));
  }
  try {
    // All files go in this one call, after every certificate was checked.
    signing::SavePrivateFiles(folder, files, {});
  } catch (const signing::SigningError& e) {
    return Failed(Kind::FolderNotSaved, e.what());
  }
  result.folder = folder;
  result.authorKept = keepAuthor;
  return result;
}

}  // namespace velmora::signin
