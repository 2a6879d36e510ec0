// The callback listener on a loopback port of the system's choice, with browsers played by
// threads that speak raw HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CallbackListener.h"
#include "Explain.h"
#include "UrlText.h"

namespace velmora::signin {
namespace {

using namespace std::chrono_literals;
using Kind = CallbackOutcome::Kind;

// Encoded twice, as the service sends the code.
const std::string kCode =
    PercentEncode(PercentEncode(R"({"access_token":"secret","userId":"7","inputEmailID":"user@example.com"})"));

// A POST with code before state. Content-Length counts the body's bytes.
std::string Form(const std::string& state, const std::string& code = kCode) {
  const std::string body = "code=" + code + "&state=" + state;
  return "POST /signin/callback HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

int Connect(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return s;
}

// Sends the request in pieces of chunk bytes and returns the whole answer.
std::string Browse(std::uint16_t port, const std::string& request, size_t chunk = 1 << 20) {
  const int s = Connect(port);
  // When the request is split, a 1 ms pause follows each piece so that the listener sees separate
  // reads.
  for (size_t at = 0; at < request.size(); at += chunk) {
    ::send(s, request.data() + at, std::min(chunk, request.size() - at), MSG_NOSIGNAL);
    if (chunk < request.size()) std::this_thread::sleep_for(1ms);
  }
  std::string answer;
  char buffer[4096];
  // Reads until the listener closes the connection, so the listener must close after answering or
  // this call would not return.
  for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(s);
  return answer;
}

// Port 0 lets the system choose a free port, which is kept for the browsers.
struct Listening {
  CallbackListener listener;
  std::uint16_t port = 0;
  Listening() {
    const loopback::ListenResult opened = listener.Open(0);
    EXPECT_NE(opened.socket, loopback::kNoSocket) << opened.error;
    port = opened.port;
  }
  CallbackOutcome Wait(
      std::chrono::milliseconds limit = 10s, std::function<bool()> keepWaiting = [] { return true; }) {
    return listener.Wait("ours", kEnglish, limit, keepWaiting);
  }
};

// Pieces of 1 byte, 7 bytes and 1 MiB, the last being the whole request at once.
TEST(Listener, TakesOurCallbackWhateverItsChunking) {
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
    Listening l;
    std::string page;
    // The browser runs on its own thread, because Wait blocks the test's thread until a callback
    // arrives.
    std::thread browser([&] { page = Browse(l.port, Form("ours"), chunk); });
    const CallbackOutcome outcome = l.Wait();
    browser.join();
    EXPECT_EQ(outcome.kind, Kind::Accepted) << chunk;
    EXPECT_EQ(outcome.account.accessToken, "secret");
    EXPECT_EQ(outcome.account.email, "user@example.com");
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK") << chunk;
  }
}

TEST(Listener, OtherRequestsAreAnsweredAndTheWaitGoesOn) {
  Listening l;
  std::string idle, favicon, stranger, garbage;
  std::thread browser([&] {
    // A spare connection a browser opened and never used must not hold the others up.
    const int spare = Connect(l.port);
    // Each answered request leaves the wait going. Only the last Browse, with our state, ends it.
    favicon = Browse(l.port, "GET /favicon.ico HTTP/1.1\r\n\r\n");
    stranger = Browse(l.port, Form("theirs"));
    garbage = Browse(l.port, "NONSENSE\r\n\r\n");
    Browse(l.port, Form("ours"));
    ::close(spare);
  });
  const CallbackOutcome outcome = l.Wait();
  browser.join();
  EXPECT_EQ(outcome.kind, Kind::Accepted);
  EXPECT_EQ(favicon.substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(stranger.substr(0, 12), "HTTP/1.1 400");
  // A callback with another state gets a page that mentions another attempt.
  EXPECT_NE(stranger.find("another attempt"), std::string::npos);
  EXPECT_EQ(garbage.substr(0, 12), "HTTP/1.1 400");
}

TEST(Listener, OurStateWithAMalformedCodeEndsTheWaitAsAnError) {
  Listening l;
  std::string page;
  std::thread browser([&] { page = Browse(l.port, Form("ours", "%257Bnot")); });
  const CallbackOutcome outcome = l.Wait();
  browser.join();
  EXPECT_EQ(outcome.kind, Kind::Malformed);
  EXPECT_TRUE(outcome.account.accessToken.empty());
  EXPECT_EQ(page.substr(0, 12), "HTTP/1.1 400");
}

TEST(Listener, GivesUpAtTheLimitAndWhenTheFrontEndSaysSo) {
  {
    Listening l;
    const auto start = std::chrono::steady_clock::now();
    // With no browser, the wait ends as TimedOut only after the full 300 ms.
    EXPECT_EQ(l.Wait(300ms).kind, Kind::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  }
  {
    Listening l;
    int asked = 0;
    // keepWaiting returns true on its first two calls and false on the third, so the wait is
    // Cancelled after exactly 3 calls.
    EXPECT_EQ(l.Wait(10s, [&] { return ++asked < 3; }).kind, Kind::Cancelled);
    EXPECT_EQ(asked, 3);
  }
}

TEST(Listener, APortInUseIsSaidSo) {
  Listening first;
  CallbackListener second;
  // Opening a second listener on a port already in use gives no socket, portTaken set, and an
  // error text.
  const loopback::ListenResult result = second.Open(first.port);
  EXPECT_EQ(result.socket, loopback::kNoSocket);
  EXPECT_TRUE(result.portTaken);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace velmora::signin
