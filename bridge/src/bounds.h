// Every wait of the tool on a network peer, in one place. The installer waits for each
// invocation without a limit, so each of these is what keeps a dead, stalled or babbling TV
// from freezing an installation. A whole command on the TV has a limit of its own.
#pragma once

#include <chrono>
#include <cstdint>

namespace bounds {

using std::chrono::milliseconds;

// Server side, towards the TV.
constexpr milliseconds kDeviceConnect{5000};  // TCP connect to the TV
constexpr milliseconds kHandshake{5000};      // the TV's CNXN after ours
// A TV may close a fresh connection before its handshake, most often right after an earlier
// one was torn down: a connect tries this often on a fresh socket, this far apart, and all of it
// within kConnectWhole.
constexpr int kConnectTries = 3;
constexpr milliseconds kConnectPause{400};
constexpr milliseconds kConnectWhole = kDeviceConnect + kHandshake;
// A TV that asks for a key and does not know this PC's: its user allowing this PC on its screen,
// after we sent the public key. IU_ALLOW_WAIT shortens it for tests (see settings.h).
constexpr milliseconds kAllowWait{60000};
constexpr milliseconds kOpenReply{5000};  // OKAY or CLSE after our OPEN
// A packet of the open stream of a push or capability (a stall); no other packet restarts it.
// A shell has no such rule: a 2016 TV installs without a word for 20 s and more, so only the
// command's limit and TCP keep-alive bound its silence.
constexpr milliseconds kDeviceIdle{12000};
constexpr milliseconds kPacketRest{5000};  // the rest of a packet once its first byte came
constexpr milliseconds kCloseReply{2000};  // the TV's CLSE after ours
// TCP keep-alive on a TV's link: the first probe after this much silence, then one a second; five
// unanswered ones end the link, so a TV switched off is noticed within 10 s even in a silent shell
// (15 s on Windows, which sends ten).
constexpr std::chrono::seconds kKeepAliveIdle{5};
constexpr std::chrono::seconds kKeepAliveInterval{1};
constexpr int kKeepAliveProbes = 5;

// One command on the TV, from opening its stream to its end, however the TV keeps it going: a
// shell or capability (an install takes up to 45 s), and a push with its size at the slowest
// rate on top. IU_COMMAND_LIMIT replaces the base (see settings.h).
constexpr milliseconds kCommandLimit{180000};
constexpr std::uint64_t kSlowestPush = 64 * 1024;  // bytes per second

// Server side, towards its clients.
constexpr milliseconds kClientRequest{5000};  // a client's request after it connected
constexpr milliseconds kClientWrite{10000};   // a client to take relayed output
constexpr milliseconds kDeviceBusy{10000};    // another client's stream on the same TV to end
// While the TV is silent in a shell, an empty frame tells the client this often that the server
// still waits, well within the client's kStreamIdle.
constexpr milliseconds kRelayTick{5000};

// Client side.
constexpr milliseconds kServerConnect{2000};  // TCP connect to our server on loopback
constexpr milliseconds kServerStart{5000};    // a freshly started server to listen
constexpr milliseconds kServerReply{15000};   // one reply of the server (a connect takes <= 10 s)
// The reply to a connect: the connect itself, the TV's answer to our key's signature, and a
// margin for making this PC's key the first time (seconds on a slow PC). A TV that asks its
// user to allow this PC says so first (wire::kWaitText) and has that long more.
constexpr milliseconds kConnectReply = kConnectWhole + kHandshake + milliseconds(10000);
// The server's answer to a service request: another command's end, dialling a TV whose link
// ended again, and the TV's answer to opening the service, with a margin.
constexpr milliseconds kServiceReply = kDeviceBusy + kConnectWhole + kOpenReply + milliseconds(2000);
constexpr milliseconds kStreamIdle{15000};  // a gap between frames of a relayed stream
constexpr milliseconds kServerExit{5000};   // the server to close after kill-server

}  // namespace bounds
