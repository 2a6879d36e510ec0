// The certificate service's requests and what its answers mean.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CertService.h"

namespace velmora::signin {
namespace {

using Kind = ServiceAnswer::Kind;

// Both forms carry the same token, user id and CSR, so they differ only by role.
TEST(CertService, TheFormsAsTheServiceTakesThem) {
  const SignInAccount account{"token", "42", "a@b.example"};
  auto names = [](const std::vector<FormPart>& parts) {
    std::string text;
    // Renders each part as name=value, or name=@filename for a file part, so the order of the
    // parts and which part is a file are both checked.
    for (const FormPart& p : parts) text += p.name + "=" + (p.filename.empty() ? p.value : "@" + p.filename) + " ";
    return text;
  };
  // The author's form has four parts, with the CSR sent as a file named author.csr.
  EXPECT_EQ(names(CertificateForm(CertificateRole::Author, account, "CSR")),
            "access_token=token user_id=42 platform=VD csr=@author.csr ");
  // The distributor's form adds privilege_level and developer_type before its CSR file.
  EXPECT_EQ(names(CertificateForm(CertificateRole::Distributor, account, "CSR")),
            "access_token=token user_id=42 platform=VD privilege_level=Partner developer_type=Individual "
            "csr=@distributor.csr ");
  // The distributor's endpoint is the base URL with "/apis/v3/distributors" appended.
  EXPECT_EQ(CertificateUrl("https://svdca.samsungqbe.com", CertificateRole::Distributor),
            "https://svdca.samsungqbe.com/apis/v3/distributors");
}

TEST(CertService, AnswersAreReadIntoCertificatesOrTheServicesError) {
  const std::string leaf = "-----BEGIN CERTIFICATE-----\nTEFG\n-----END CERTIFICATE-----";
  const std::string ca = "-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----";
  // Builds a transport answer that arrived, with the given status and body.
  auto answer = [](int status, std::string body) {
    HttpsAnswer a;
    a.failure = HttpsAnswer::Failure::None;
    a.status = status;
    a.body = std::move(body);
    return a;
  };
  // certificates is the count expected. An error of {} expects every field left at its default.
  struct Case {
    const char* what;
    HttpsAnswer transport;
    Kind kind;
    size_t certificates;
    ServiceError error;
  } cases[] = {
      {"the leaf alone", answer(200, leaf + "\n"), Kind::Certificates, 1, {}},
      {"leaf and CA, CRLF", answer(200, leaf + "\r\n" + ca + "\r\n"), Kind::Certificates, 2, {}},
      {"200 without a certificate", answer(200, "{}"), Kind::Unreadable, 0, {}},
      {"an unfinished block", answer(200, "-----BEGIN CERTIFICATE-----\nTEFG"), Kind::Unreadable, 0, {}},
      {"a block that is no base64",
       answer(200, leaf + "\n-----BEGIN CERTIFICATE-----\nT*FG\n-----END CERTIFICATE-----"),
       Kind::Unreadable,
       0,
       {}},
      {"base64 cut short",
       answer(200, "-----BEGIN CERTIFICATE-----\nTEF\n-----END CERTIFICATE-----"),
       Kind::Unreadable,
       0,
       {}},
      {"401 as seen",
       answer(401, R"({"error":{"name":"BadCredentialsException","status":401,"code":"301",)"
                   R"("description":"Either userid or accesstoken is incorrect."}})"),
       Kind::Refused,
       0,
       {401, "BadCredentialsException", "301", "Either userid or accesstoken is incorrect."}},
      {"a numeric code",
       answer(400, R"({"error":{"name":"X","code":201,"description":"d"}})"),
       Kind::Refused,
       0,
       {400, "X", "201", "d"}},
      {"403 without JSON", answer(403, "<html>Forbidden</html>"), Kind::Refused, 0, {403, "", "", ""}},
  };
  // The error fields are compared in every case, so answers read as Certificates or Unreadable
  // must leave them at their defaults.
  for (const Case& c : cases) {
    const ServiceAnswer read = ReadServiceAnswer(c.transport);
    EXPECT_EQ(read.kind, c.kind) << c.what;
    EXPECT_EQ(read.certificates.size(), c.certificates) << c.what;
    EXPECT_EQ(read.error.status, c.error.status) << c.what;
    EXPECT_EQ(read.error.name, c.error.name) << c.what;
    EXPECT_EQ(read.error.code, c.error.code) << c.what;
    EXPECT_EQ(read.error.description, c.error.description) << c.what;
  }
  // With no trailing newline after the last block, the certificates still come back in block
  // order, each base64 text decoded to DER.
  const ServiceAnswer two = ReadServiceAnswer(answer(200, leaf + "\n" + ca));
  using Der = std::vector<std::uint8_t>;
  EXPECT_EQ(two.certificates[0], Der({'L', 'A', 'F'}));
  EXPECT_EQ(two.certificates[1], Der({'C', 'A'}));
  // A transport failure makes the answer Unreachable whatever its status and body.
  HttpsAnswer failed;
  failed.failure = HttpsAnswer::Failure::Tls;
  EXPECT_EQ(ReadServiceAnswer(failed).kind, Kind::Unreachable);
}

TEST(CertService, TheTraceShowsTheRequestButNeverTheToken) {
  // mkstemp replaces the XXXXXX and creates the file. It is closed at once because only its path
  // is passed on, through VELMORA_TRACE.
  char path[] = "/tmp/velmora-trace-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::setenv("VELMORA_TRACE", path, 1);
  // Nothing listens on port 1: the request is traced, then its failure.
  RequestCertificate("http://127.0.0.1:1", CertificateRole::Author, {"SECRET-TOKEN-42", "42", "a@b.example"}, "CSR");
  ::unsetenv("VELMORA_TRACE");
  // Reads the whole trace, then removes the file.
  std::ifstream in(path);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  EXPECT_NE(trace.find("POST http://127.0.0.1:1/apis/v3/authors"), std::string::npos) << trace;
  // "SECRET-TOKEN-42" is 15 characters. Only its length is traced.
  EXPECT_NE(trace.find("access_token: (15 characters, not shown)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("user_id: 42"), std::string::npos) << trace;
  EXPECT_NE(trace.find("no answer: "), std::string::npos) << trace;
  // No part of the token's text may appear anywhere in the trace.
  EXPECT_EQ(trace.find("SECRET"), std::string::npos) << trace;
}

}  // namespace
}  // namespace velmora::signin
