/*
 * Gives tests a hand-driven PC end of tvsim's transport. connectLoopback opens the TCP connection,
 * and handshakeReply and the RawLink constructor both send the same CNXN hello through sendHello.
 * A RawLink then owns one socket and the FdStream over it for its whole life, writing packets with
 * send and reading them with next. runService and push loop on next until the TV's CLSE,
 * acknowledging each WRTE on the way, and text joins the WRTE payloads they return. httpGet and
 * sampleReadyToInstall stand apart: one speaks plain HTTP over the same loopback connect, the
 * other prepares files and tvsim arguments.
 */
#include "raw_link.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <stdexcept>

#include "fd_stream.h"
#include "harness.h"

namespace rawlink {

using namespace std::chrono_literals;

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  // errno is saved across close so the caller still sees why connect failed, as the header
  // promises.
  int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

namespace {

void sendHello(wire::ByteStream& s, std::uint32_t maxPayload) {
  // The payload is the banner array as sizeof measures it, not a string length.
  std::string p = wire::encodePacket(wire::kCnxn, wire::kHostVersion, maxPayload,
                                     std::string_view(wire::kHostBanner, sizeof wire::kHostBanner));
  s.writeAll(p.data(), p.size(), wire::Clock::now());
}

}  // namespace

std::optional<wire::Packet> handshakeReply(int port, std::uint32_t maxPayload) {
  int fd = connectLoopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to tvsim");
  harness::FdStream s(fd);
  sendHello(s, maxPayload);
  std::optional<wire::Packet> reply;
  try {
    // The reply may carry up to 1 << 20 bytes and must arrive within 10 s; nullopt means the TV
    // closed the connection instead of answering.
    reply = wire::readPacket(s, 1 << 20, wire::after(10s));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return reply;
}

RawLink::RawLink(int port) : fd_(connectLoopback(port)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to tvsim");
  stream_ = std::make_unique<harness::FdStream>(fd_);
  sendHello(*stream_, wire::kHostMaxPayload);
  // Anything but CNXN, an AUTH for instance, makes construction throw, so quirky handshakes are
  // probed with handshakeReply instead.
  if (next().command != wire::kCnxn) throw std::runtime_error("tvsim answered the handshake with something else");
}

RawLink::~RawLink() { ::close(fd_); }

void RawLink::send(std::uint32_t command, std::uint32_t a0, std::uint32_t a1, std::string_view payload) {
  std::string p = wire::encodePacket(command, a0, a1, payload);
  stream_->writeAll(p.data(), p.size(), wire::Clock::now());
}

wire::Packet RawLink::next() {
  // The limit is kHostMaxPayload, the size this side offered in its hello. A clean close becomes
  // an exception here, while a reset surfaces from readPacket as its own error.
  auto p = wire::readPacket(*stream_, wire::kHostMaxPayload, wire::after(30s));
  if (!p) throw std::runtime_error("tvsim closed the link");
  return *p;
}

std::vector<wire::Packet> RawLink::runService(const std::string& service) {
  // The PC's stream id is always 1. A refused service answers with a lone CLSE, which ends the
  // loop after one packet.
  send(wire::kOpen, 1, 0, service + '\0');
  std::vector<wire::Packet> seen;
  do {
    seen.push_back(next());
    // A WRTE's arg0 is the TV's id for the stream, so OKAY(1, that id) acknowledges it and lets
    // the TV send the next one.
    if (seen.back().command == wire::kWrte) send(wire::kOkay, 1, seen.back().arg0);
  } while (seen.back().command != wire::kClse);
  return seen;
}

std::string RawLink::shell(const std::string& command) { return text(runService("shell:" + command)); }

std::string RawLink::push(const std::string& remote, const std::string& bytes, std::vector<wire::Packet>* packets) {
  // Six bytes: "sync:" together with the literal's terminating NUL.
  send(wire::kOpen, 1, 0, std::string_view("sync:", 6));
  std::vector<wire::Packet> seen{next()};
  if (seen[0].command != wire::kOkay) throw std::runtime_error("tvsim refused the sync service");
  // SEND names the path and mode 33188, the octal 0100644 of a regular rw-r--r-- file; DATA, DONE
  // with argument 0 and QUIT follow in the same WRTE.
  send(wire::kWrte, 1, seen[0].arg0,
       wire::syncRequest(wire::kSyncSend, remote + ",33188") + wire::syncRequest(wire::kSyncData, bytes) +
           wire::syncHeader(wire::kSyncDone, 0) + wire::syncHeader(wire::kSyncQuit, 0));
  do {
    seen.push_back(next());
    if (seen.back().command == wire::kWrte) send(wire::kOkay, 1, seen.back().arg0);
  } while (seen.back().command != wire::kClse);
  const std::string answer = text(seen);
  if (packets) *packets = seen;
  // The first header field, read little-endian, tells OKAY from FAIL; a FAIL's reason is
  // everything after the header.
  if (answer.size() < wire::kSyncHeaderSize) return "nothing";
  if (wire::le32(answer.data()) == wire::kSyncOkay) return "OKAY";
  return "FAIL " + answer.substr(wire::kSyncHeaderSize);
}

std::string text(const std::vector<wire::Packet>& packets) {
  std::string all;
  for (const auto& p : packets)
    if (p.command == wire::kWrte) all += p.payload;
  return all;
}

HttpReply httpGet(int port, const std::string& path) {
  // When the connection fails, reply stays empty and the status check below throws.
  int fd = connectLoopback(port);
  std::string reply;
  if (fd >= 0) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    // Each wait lasts up to 10 s; the loop ends on timeout, error or the server's close, which
    // Connection: close asks for.
    for (ssize_t n; ::poll(&p, 1, 10000) > 0 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      reply.append(buf, std::size_t(n));
    ::close(fd);
  }
  std::smatch m;
  if (!std::regex_search(reply, m, std::regex("^HTTP/1\\.1 ([0-9]{3}) [^\r]*\r\n")))
    throw std::runtime_error("no HTTP answer: " + reply);
  std::size_t body = reply.find("\r\n\r\n");
  // The body is everything after the first blank line, taken as it stands; a reply without one
  // gets an empty body.
  return {std::stoi(m[1]), body == std::string::npos ? "" : reply.substr(body + 4)};
}

std::vector<std::string> sampleReadyToInstall(const std::string& dir, const std::string& state) {
  const std::string sample = TESTDATA_DIR "/wgt";
  // Each trust anchor is the issuer of the certificate in the matching signature file, so the TV
  // accepts the sample's author and distributor signatures.
  harness::writeFile(dir + "/author-ca.pem", harness::issuerPem(harness::readFile(sample + "/author-signature.xml")));
  harness::writeFile(dir + "/distributor-ca.pem", harness::issuerPem(harness::readFile(sample + "/signature1.xml")));
  // state/fs mirrors the TV's filesystem, so the zipped sample appears on the TV at kUploaded.
  harness::writeFile(state + "/fs" + kUploaded, harness::storedZip(harness::readTree(sample)));
  // A fixed verification time keeps the certificate check independent of the clock.
  return {"--author-ca",   dir + "/author-ca.pem", "--distributor-ca", dir + "/distributor-ca.pem",
          "--verify-time", "2018-06-01T00:00:00"};
}

}  // namespace rawlink
