// The device-information answer: HTTP framing first, then the JSON of the device object.
#include <gtest/gtest.h>

#include "TvInfo.h"

namespace velmora {
namespace {

using State = HttpResponse::State;

// ReadHttpResponse takes the bytes so far and whether the peer closed. It answers Complete,
// Incomplete (wait for more) or Malformed.
TEST(TvInfo, TheAnswerIsReadByItsFraming) {
  const std::string body = R"({"device":{"developerMode":"1","developerIP":"10.8.0.2"}})";
  // The counted header is built from the body's own size, so the "counted" cases frame the body
  // exactly.
  const std::string counted = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // Highlights: bytes past Content-Length are ignored. Chunk sizes are hex and extensions after
  // ';' are dropped, so 5 then 3 bytes give "{\"device". A huge declared size is Malformed before
  // any data arrives. With no length the body runs until the close. The status must have three
  // digits. Headers that never end within the 20000 bytes are Malformed.
  struct Case {
    const char* what;
    std::string bytes;
    bool closed;
    State state;
    int status;
    std::string body;
  } cases[] = {
      {"counted, whole", counted + body, false, State::Complete, 200, body},
      {"counted, part", counted + body.substr(0, 10), false, State::Incomplete, 200, ""},
      {"counted, part then closed", counted + body.substr(0, 10), true, State::Malformed, 200, ""},
      {"counted, more than counted", counted + body + "junk", false, State::Complete, 200, body},
      {"chunked in two",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\n{\"dev\r\n3;ext=1\r\nice\r\n0\r\n\r\n", false,
       State::Complete, 200, "{\"device"},
      {"chunked with a trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: 1\r\n\r\n",
       false, State::Complete, 200, "{}"},
      {"chunked, unfinished", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"dev\r\n", false,
       State::Incomplete, 200, ""},
      {"chunked, a bad size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", false,
       State::Malformed, 200, ""},
      {"chunked, over the bound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\n", false,
       State::Malformed, 200, ""},
      {"counted, over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false, State::Malformed, 200,
       ""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", false, State::Malformed,
       200, ""},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\n{}", false, State::Malformed, 200,
       ""},
      {"until the close", "HTTP/1.0 200 OK\r\n\r\n{}", true, State::Complete, 200, "{}"},
      {"until the close, still open", "HTTP/1.0 200 OK\r\n\r\n{}", false, State::Incomplete, 200, ""},
      {"no reason phrase", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", false, State::Complete, 404, ""},
      {"a four-digit status", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", false, State::Malformed, 0, ""},
      {"a two-digit status", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n", false, State::Malformed, 0, ""},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Malformed, 0, ""},
      {"headers still coming", "HTTP/1.1 200 OK\r\nContent-Le", false, State::Incomplete, 0, ""},
      {"headers, then closed", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Malformed, 0, ""},
      {"endless headers", "HTTP/1.1 200 OK\r\n" + std::string(20000, 'x'), false, State::Malformed, 0, ""},
      {"nothing", "", true, State::Malformed, 0, ""},
  };
  for (const Case& c : cases) {
    HttpResponse r = ReadHttpResponse(c.bytes, c.closed);
    EXPECT_EQ(r.state, c.state) << c.what;
    // Status and body are checked only when the answer is not Malformed; an Incomplete one expects
    // an empty body.
    if (r.state == State::Malformed) continue;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
}

TEST(TvInfo, TheDeviceObject) {
  using K = TvInfo::Kind;
  struct Case {
    std::string body;
    K kind;
    bool developerMode;
    const char* developerIp;
    const char* model;
  } cases[] = {
      {R"({"device":{"developerMode":"1","developerIP":"192.168.1.20","modelName":"UE43RU7400UXRU"},"type":"TV"})",
       K::Answered, true, "192.168.1.20", "UE43RU7400UXRU"},
      {R"({"device":{"developerMode":"0","developerIP":"0.0.0.0"}})", K::Answered, false, "0.0.0.0", ""},
      {R"({"device":{"developerMode":1}})", K::Unknown, false, "", ""},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4")", K::Unknown, false, "", ""},
      {"not json at all", K::Unknown, false, "", ""},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4"},})", K::Unknown, false, "", ""},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4"}} {"device":{}})", K::Unknown, false, "", ""},
      {R"({"x":[1,-2.5e3,true,null,{"developerMode":"0"}],"device":{"n":{"developerMode":"0"},)"
       R"("developerMode":"1","developerIP":"1.2.3.4","id":"uuid:\u00e9\"q\""}})",
       K::Answered, true, "1.2.3.4", ""},
      // A Host PC IP goes into the user's message box: a TV may not put text there.
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4\n\nVisit http://evil.example"}})", K::Unknown, false,
       "", ""},
      {R"({"device":{"developerMode":"1","developerIP":"PC of Ivan"}})", K::Unknown, false, "", ""},
      // Of a member given twice the last counts; escapes are decoded before the check.
      {R"({"device":{"developerIP":"evil text","developerMode":"1","developerIP":"10.0.0.7"}})", K::Answered, true,
       "10.0.0.7", ""},
      {R"({"device":{"developerMode":"1","developerIP":"10.0.0.7","developerIP":"x"}})", K::Unknown, false, "", ""},
      {R"({"device":{"developerMode":"\u0031","developerIP":"\u0031\u0030.0.0.7"}})", K::Answered, true, "10.0.0.7",
       ""},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4","modelName":"\u0422\u0412 \ud83d\udcfa"}})",
       K::Answered, true, "1.2.3.4", "\xd0\xa2\xd0\x92 \xf0\x9f\x93\xba"},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4","modelName":"\ud83d"}})", K::Answered, true, "1.2.3.4",
       "\xef\xbf\xbd"},
      {R"({"device":{"developerMode":"1","developerIP":"1.2.3.4","modelName":"\u12"}})", K::Unknown, false, "", ""},
  };
  for (const Case& c : cases) {
    // The body is handed over as a complete 200 answer, so only the JSON is tested here.
    HttpResponse response{State::Complete, 200, c.body};
    TvInfo info = ParseTvInfo(response);
    EXPECT_EQ(info.kind, c.kind) << c.body;
    EXPECT_EQ(info.developerMode, c.developerMode) << c.body;
    // An address that was not read stays 0.0.0.0.
    EXPECT_EQ(info.developerIp.Text(), *c.developerIp ? c.developerIp : "0.0.0.0") << c.body;
    EXPECT_EQ(info.model, c.model) << c.body;
  }
  // Any status other than 200, or a Malformed framing, gives Unknown even with a good body.
  for (int status : {401, 404, 500})
    EXPECT_EQ(ParseTvInfo({State::Complete, status, cases[0].body}).kind, K::Unknown) << status;
  EXPECT_EQ(ParseTvInfo({State::Malformed, 200, cases[0].body}).kind, K::Unknown);
}

// 0xC0A80142 is 192.168.1.66. The request asks port 8001 and closes the connection, so an answer
// framed until the close can end.
TEST(TvInfo, TheRequest) {
  EXPECT_EQ(TvInfoHttpRequest(Ipv4(0xC0A80142)),
            "GET /api/v2/ HTTP/1.1\r\nHost: 192.168.1.66:8001\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace velmora
