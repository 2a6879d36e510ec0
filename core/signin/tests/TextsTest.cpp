// The sign-in's text formats: URL and form encoding, the sign-in URL, JSON, the multipart body.
#include <gtest/gtest.h>

#include "Endpoints.h"
#include "Json.h"
#include "Multipart.h"
#include "UrlText.h"

namespace velmora::signin {
namespace {

// Only letters, digits and -._~ pass through; every other byte, including the space and each byte
// of a multi-byte UTF-8 character, becomes %XX in upper-case hex.
TEST(UrlText, PercentEncodingKeepsOnlyTheUnreserved) {
  EXPECT_EQ(PercentEncode("http://localhost:4794/signin/callback"),
            "http%3A%2F%2Flocalhost%3A4794%2Fsignin%2Fcallback");
  EXPECT_EQ(PercentEncode("aZ09-._~ +&=\xD0\xAF"), "aZ09-._~%20%2B%26%3D%D0%AF");
}

// Each case is the input, whether '+' means a space as in form encoding or stays literal, and the
// result; nullopt means refused: a lone '%', one hex digit after '%', or non-hex digits.
// Lower-case escapes are accepted and empty input decodes to empty.
TEST(UrlText, DecodingRefusesBrokenEscapes) {
  struct Case {
    const char* text;
    bool plusIsSpace;
    std::optional<std::string> decoded;
  } cases[] = {
      {"a%20b+c", true, "a b c"},   {"a%20b+c", false, "a b+c"},
      {"%7b%7D", false, "{}"},      {"%", false, std::nullopt},
      {"%4", false, std::nullopt},  {"ab%4", false, std::nullopt},
      {"%zz", false, std::nullopt}, {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.text, c.plusIsSpace), c.decoded) << c.text;
}

// Pairs split on '&' and '=' are decoded with '+' as a space; an empty query gives no fields,
// while one pair without '=' or with a bad escape refuses the whole query.
TEST(UrlText, FormFields) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(FormFields("code=%7B%7D&state=a+b&empty="), (Fields{{"code", "{}"}, {"state", "a b"}, {"empty", ""}}));
  EXPECT_EQ(FormFields(""), Fields{});
  EXPECT_EQ(FormFields("novalue"), std::nullopt);
  EXPECT_EQ(FormFields("a=%G0"), std::nullopt);
}

// 16 bytes come out as 32 lower-case hex digits, and two draws must differ.
TEST(UrlText, RandomHexIsFreshEachTime) {
  const std::string a = RandomHex(16), b = RandomHex(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// The redirect URI is the percent-encoded local callback on port 4794, the state passes through
// unchanged and locale is sent empty.
TEST(Endpoints, TheSignInUrlCarriesClientRedirectStateAndTokenType) {
  EXPECT_EQ(SignInUrl("https://account.samsung.com", "0a1b"),
            "https://account.samsung.com/accounts/be1dce529476c1a6d407c4c7578c31bd/signInGate?locale=&clientId="
            "v285zxnl3h&redirect_uri=http%3A%2F%2Flocalhost%3A4794%2Fsignin%2Fcallback&state=0a1b&tokenType=TOKEN");
}

// Without the variables the built-in addresses are used; when set, a trailing slash is dropped so
// paths can be appended. Both are cleared at the end so later tests see the defaults.
TEST(Endpoints, VariablesReplaceTheServicesWithoutTheirTrailingSlash) {
  ::unsetenv("VELMORA_SAMSUNG_SIGNIN_URL");
  ::unsetenv("VELMORA_SAMSUNG_CERT_URL");
  EXPECT_EQ(SignInBase(), "https://account.samsung.com");
  EXPECT_EQ(CertServiceBase(), "https://svdca.samsungqbe.com");
  ::setenv("VELMORA_SAMSUNG_SIGNIN_URL", "http://127.0.0.1:5000/", 1);
  ::setenv("VELMORA_SAMSUNG_CERT_URL", "http://127.0.0.1:5001", 1);
  EXPECT_EQ(SignInBase(), "http://127.0.0.1:5000");
  EXPECT_EQ(CertServiceBase(), "http://127.0.0.1:5001");
  ::unsetenv("VELMORA_SAMSUNG_SIGNIN_URL");
  ::unsetenv("VELMORA_SAMSUNG_CERT_URL");
}

// Non-string values keep their source text in text, so status reads as "401", while StringMember
// gives null for a member that is not a string.
TEST(Json, ReadsWhatTheServicesSend) {
  const auto value =
      ParseJson(R"( {"error":{"name":"BadCredentialsException","status":401,"code":"301",)"
                R"("description":"Either userid or accesstoken is incorrect."},"ok":true,"x":[1,-2.5e3,null]} )");
  ASSERT_TRUE(value);
  const JsonValue* error = value->Member("error");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error->StringMember("name"), "BadCredentialsException");
  EXPECT_EQ(error->Member("status")->text, "401");
  EXPECT_EQ(error->StringMember("status"), nullptr);
  EXPECT_EQ(value->Member("ok")->text, "true");
  EXPECT_EQ(value->Member("x")->items.size(), 3u);
}

TEST(Json, DecodesEscapes) {
  const auto value = ParseJson(R"({"s":"a\"\\\/\n\u0416\ud83d\ude00"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->StringMember("s"), "a\"\\/\n\xD0\x96\xF0\x9F\x98\x80");
}

TEST(Json, RefusesAnythingButOneWholeValue) {
  // Each must be refused: truncation, a trailing comma, missing separators, trailing text, a
  // leading zero, a bare '.', bad escapes, a raw newline, unpaired surrogates, overlong or
  // surrogate UTF-8, unquoted keys and deep nesting.
  const char* bad[] = {
      "",
      "{",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1 2]",
      "{\"a\":1} x",
      "01",
      "1.",
      "-",
      "tru",
      "\"\\x\"",
      "\"a\nb\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "{a:1}",
      "[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseJson(text)) << text;
}

TEST(Multipart, FieldsAndAFilePartByteForByte) {
  // Each part is a boundary line, its Content-Disposition, a blank line and the value plus CRLF;
  // only file parts get a filename and an octet-stream type, and the body ends with --XyZ--.
  const MultipartBody body = BuildMultipart({{"user_id", "42", {}}, {"csr", "PEM\n", "author.csr"}}, "XyZ");
  EXPECT_EQ(body.contentType, "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(body.body,
            "--XyZ\r\n"
            "Content-Disposition: form-data; name=\"user_id\"\r\n"
            "\r\n"
            "42\r\n"
            "--XyZ\r\n"
            "Content-Disposition: form-data; name=\"csr\"; filename=\"author.csr\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "PEM\n\r\n"
            "--XyZ--\r\n");
}

TEST(Multipart, TheBoundaryOccursInNoPart) {
  // The value holds the boundary's fixed prefix itself, so BoundaryFor must add more than the
  // prefix, and the addition differs between calls.
  const std::vector<FormPart> parts{{"a", "----VelmoraBoundary", {}}};
  const std::string boundary = BoundaryFor(parts);
  EXPECT_EQ(boundary.rfind("----VelmoraBoundary", 0), 0u);
  EXPECT_EQ(parts[0].value.find(boundary), std::string::npos);
  EXPECT_NE(boundary, BoundaryFor(parts));
}

}  // namespace
}  // namespace velmora::signin
