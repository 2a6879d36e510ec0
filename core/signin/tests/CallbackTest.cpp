// The browser's request after the sign-in: its framing, then what it means to the wait.
#include <gtest/gtest.h>

#include "Callback.h"
#include "Explain.h"
#include "UrlText.h"

namespace velmora::signin {
namespace {

using State = CallbackRequest::State;
using Kind = CallbackVerdict::Kind;

// The JSON the service puts in code. Its token holds '+', '/' and '=', so one decoding too many or
// too few changes it and fails the access-token checks below.
const std::string kCode =
    R"({"access_token":"tok+/=","token_type":"bearer","userId":"123","inputEmailID":"a@b.example","close":true})";

// Builds a whole POST whose Content-Length is body.size() in bytes. type lets a case send another
// Content-Type, with or without parameters.
std::string Post(const std::string& body, const std::string& type = "application/x-www-form-urlencoded") {
  return "POST /signin/callback HTTP/1.1\r\nHost: localhost:4794\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each case is raw bytes and the state they should read as. A request cut one byte short of its
// counted body is still Incomplete. Bytes past Content-Length are left out of the body.
TEST(CallbackRequest, IsReadByItsFraming) {
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    // Expected fields, checked only when the state is Complete.
    std::string method, path, query, body;
  } cases[] = {
      {"a GET", "GET /signin/callback?state=s&code=c HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, "GET",
       "/signin/callback", "state=s&code=c", ""},
      {"a POST", Post("a=b"), State::Complete, "POST", "/signin/callback", "", "a=b"},
      {"a POST, part of its body", Post("a=b").substr(0, Post("a=b").size() - 1), State::Incomplete, "", "", "", ""},
      {"headers unfinished", "GET / HTTP/1.1\r\nHost: x\r\n", State::Incomplete, "", "", "", ""},
      {"more than counted", Post("a=b") + "GET", State::Complete, "POST", "/signin/callback", "", "a=b"},
      {"HTTP/1.0", "GET /x HTTP/1.0\r\n\r\n", State::Complete, "GET", "/x", "", ""},
      {"not HTTP", "GET /x FTP/1.1\r\n\r\n", State::Malformed, "", "", "", ""},
      {"no path", "GET x HTTP/1.1\r\n\r\n", State::Malformed, "", "", "", ""},
      {"chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", State::Malformed, "", "", "", ""},
      {"two lengths", "POST /x HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nab", State::Malformed, "", "",
       "", ""},
      {"a length that is no number", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Malformed, "", "", "",
       ""},
      {"a body over the bound", "POST /x HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", State::Malformed, "", "", "", ""},
      {"headers over the bound", "GET /x HTTP/1.1\r\nX: " + std::string(17000, 'a'), State::Malformed, "", "", "", ""},
      {"a header without a colon", "GET /x HTTP/1.1\r\nnocolon\r\n\r\n", State::Malformed, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const CallbackRequest request = ReadCallbackRequest(c.bytes);
    EXPECT_EQ(request.state, c.state) << c.what;
    // Incomplete and Malformed requests carry no fields worth comparing.
    if (c.state != State::Complete) continue;
    EXPECT_EQ(request.method, c.method) << c.what;
    EXPECT_EQ(request.path, c.path) << c.what;
    EXPECT_EQ(request.query, c.query) << c.what;
    EXPECT_EQ(request.body, c.body) << c.what;
  }
}

// Every strict prefix, the empty one included, must read as Incomplete and never as Malformed or
// Complete. The doubly encoded code fills the body with '%' sequences that some cuts split in the
// middle.
TEST(CallbackRequest, EveryChunkingGivesTheSameRequest) {
  // The code is encoded twice, as the service sends it, then sent as a form field.
  const std::string bytes = Post("state=s&code=" + PercentEncode(PercentEncode(kCode)));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(ReadCallbackRequest(bytes.substr(0, cut)).state, State::Incomplete) << cut;
  }
  EXPECT_EQ(ReadCallbackRequest(bytes).state, State::Complete);
}

// Only a request that carries state "ours" and a code holding a usable JSON object is Accepted.
// Another path gets 404. Another state, no state, or a body that is not a form is Ignored with
// 400. Our state with no code, or with a bad one, is Malformed.
TEST(Callback, OnlyOurStateWithAGoodCodeEndsTheWait) {
  const std::string once = PercentEncode(kCode);  // the JSON form-encoded once
  const std::string twice = PercentEncode(once);  // and URL-encoded before that, as the service sends it
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
    const char* status;
  } cases[] = {
      {"POST, code URL-encoded inside the form", Post("code=" + twice + "&state=ours"), Kind::Accepted, "200"},
      {"POST, code plain JSON inside the form", Post("state=ours&code=" + once), Kind::Accepted, "200"},
      {"GET query", "GET /signin/callback?code=" + twice + "&state=ours HTTP/1.1\r\n\r\n", Kind::Accepted, "200"},
      {"POST with a charset", Post("code=" + twice + "&state=ours", "application/x-www-form-urlencoded; charset=UTF-8"),
       Kind::Accepted, "200"},
      {"another state", Post("code=" + twice + "&state=theirs"), Kind::Ignored, "400"},
      {"no state", Post("code=" + twice), Kind::Ignored, "400"},
      {"another path", "GET /favicon.ico HTTP/1.1\r\n\r\n", Kind::Ignored, "404"},
      {"a POST that is no form", Post("code=" + twice + "&state=ours", "text/plain"), Kind::Ignored, "400"},
      {"our state, no code", Post("state=ours"), Kind::Malformed, "400"},
      {"our state, code no JSON", Post("state=ours&code=%257Bnot%2520json"), Kind::Malformed, "400"},
      {"our state, code a JSON array", Post("state=ours&code=" + PercentEncode("[1]")), Kind::Malformed, "400"},
  };
  for (const Case& c : cases) {
    // Reads the bytes, then judges them against the expected state "ours", with the page in
    // English.
    const CallbackVerdict verdict = JudgeCallback(ReadCallbackRequest(c.bytes), "ours", kEnglish);
    EXPECT_EQ(verdict.kind, c.kind) << c.what;
    // "HTTP/1.1 " is 9 characters and the status adds 3, so 12 characters cover the status line up
    // to the code.
    EXPECT_EQ(verdict.response.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.what;
    // Only an Accepted verdict carries an account worth checking.
    if (c.kind == Kind::Accepted) {
      EXPECT_EQ(verdict.account.accessToken, "tok+/=") << c.what;
      EXPECT_EQ(verdict.account.userId, "123") << c.what;
      EXPECT_EQ(verdict.account.email, "a@b.example") << c.what;
    }
  }
}

// The same request is judged twice, once per language, so the two pages differ only by language.
TEST(Callback, ThePageSpeaksTheUsersLanguage) {
  const std::string request = Post("code=" + PercentEncode(PercentEncode(kCode)) + "&state=ours");
  const std::string ru = JudgeCallback(ReadCallbackRequest(request), "ours", kRussian).response;
  const std::string en = JudgeCallback(ReadCallbackRequest(request), "ours", kEnglish).response;
  EXPECT_NE(ru.find("lang=\"ru\""), std::string::npos);
  EXPECT_NE(ru.find("Вход выполнен"), std::string::npos);
  EXPECT_NE(en.find("Signed in"), std::string::npos);
  // The framing counts the page's bytes, Cyrillic included.
  const size_t body = ru.find("\r\n\r\n") + 4;
  // ru.size() - body counts bytes, not characters, so a length counted in characters would not
  // match here.
  EXPECT_NE(ru.find("Content-Length: " + std::to_string(ru.size() - body) + "\r\n"), std::string::npos);
}

// ReadCode is called on the JSON directly. A numeric userId is accepted. An empty or missing
// token, CR/LF or a space in a value, and an e-mail that is not ASCII, not a string, or not
// holding exactly one '@' are refused.
TEST(Callback, ValuesThatCannotGoIntoARequestAreRefused) {
  struct Case {
    const char* what;
    std::string json;
    bool read;
  } cases[] = {
      {"all there", R"({"access_token":"t","userId":"1","inputEmailID":"a@b"})", true},
      {"user id a number", R"({"access_token":"t","userId":123,"inputEmailID":"a@b"})", true},
      {"no token", R"({"userId":"1","inputEmailID":"a@b"})", false},
      {"empty token", R"({"access_token":"","userId":"1","inputEmailID":"a@b"})", false},
      {"token with a line break", R"({"access_token":"t\r\nX: y","userId":"1","inputEmailID":"a@b"})", false},
      {"user id with a space", R"({"access_token":"t","userId":"1 2","inputEmailID":"a@b"})", false},
      {"no e-mail", R"({"access_token":"t","userId":"1"})", false},
      {"e-mail without @", R"({"access_token":"t","userId":"1","inputEmailID":"ab"})", false},
      {"e-mail with two @", R"({"access_token":"t","userId":"1","inputEmailID":"a@b@c"})", false},
      {"e-mail not ASCII", R"({"access_token":"t","userId":"1","inputEmailID":"я@b"})", false},
      {"e-mail a number", R"({"access_token":"t","userId":"1","inputEmailID":5})", false},
  };
  for (const Case& c : cases) {
    // A fresh account for each case, so nothing left over from an earlier case can satisfy a
    // check.
    SignInAccount account;
    EXPECT_EQ(ReadCode(c.json, account), c.read) << c.what;
  }
}

}  // namespace
}  // namespace velmora::signin
