/*
 * Implements the platform layer on Windows with Winsock and Win32. The sys helpers give the shared
 * socket code its error tests, nonblocking sockets and select-based waits. The rest covers
 * keep-alive, the same-user check through the TCP owner table and process tokens, the listener,
 * and starting the server as a detached copy of this program that reports readiness through a
 * named event. It also covers regular-file input, a named mutex that marks a running server, and
 * UTF-16 console output. init must run before any socket call, since Winsock needs WSAStartup
 * first.
 */
#include "platform_sys.h"

#include <windows.h>
// Types only: iphlpapi.dll is loaded at run time from the system folder.
#include <iphlpapi.h>
#include <mstcpip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <vector>

#include "WinText.h"

namespace plat {

namespace {

std::string utf8(const std::wstring& w) { return winsys::Utf8(w); }
std::wstring wide(const std::string& s) { return winsys::Utf16(s); }
std::string errorText(DWORD code) { return winsys::Utf8(winsys::SystemMessage(code)); }

}  // namespace

namespace sys {

// Winsock keeps its own last error, so that is read here rather than errno or GetLastError.
int lastError() { return WSAGetLastError(); }
std::string errorText(int code) { return plat::errorText(DWORD(code)); }
// A nonblocking connect that is still under way reports WSAEWOULDBLOCK, so the caller goes on to
// wait for it.
bool wouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool interrupted(int code) { return code == WSAEINTR; }
bool refused(int code) { return code == WSAECONNREFUSED; }
// WSAECONNABORTED is counted as a reset too, so callers end a connection the same way for either.
bool reset(int code) { return code == WSAECONNRESET || code == WSAECONNABORTED; }

bool waitFor(Handle h, bool write, Deadline deadline) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(SOCKET(h), &set);
  // A failed connect shows in the error set, not as writable.
  fd_set errors = set;
  // The deadline becomes a timeval: 2500 ms gives {2, 500000}.
  int ms = wire::millisecondsLeft(deadline);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. A socket that lands only in the error set also makes r
  // positive, so a failed connect wakes the caller, who then reads connectResult.
  int r = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
  if (r == SOCKET_ERROR) throw wire::Error("select: " + errorText(WSAGetLastError()));
  return r > 0;
}

Handle newTcpSocket() {
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  // Inheritance is cleared a second time, so a spawned process does not receive this socket.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  // Nonblocking, so recv, send and connect return at once instead of waiting past a caller's
  // deadline.
  ioctlsocket(s, FIONBIO, &on);
  return Handle(s);
}

void setNoDelay(Handle h) {
  BOOL nodelay = TRUE;
  setsockopt(SOCKET(h), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
}

void closeSocket(Handle h) { closesocket(SOCKET(h)); }

long long receive(Handle h, void* buf, std::size_t len) {
  // Winsock takes an int length, so a larger buffer is clamped and comes back as a partial count.
  // SOCKET_ERROR becomes -1 to match the POSIX side.
  int n = recv(SOCKET(h), static_cast<char*>(buf), int(std::min<std::size_t>(len, INT_MAX)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long long send(Handle h, const void* buf, std::size_t len) {
  // Windows raises no SIGPIPE, so this call needs no flag that the POSIX send passes.
  int n = ::send(SOCKET(h), static_cast<const char*>(buf), int(std::min<std::size_t>(len, INT_MAX)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int startConnect(Handle h, const sockaddr_in& to) {
  // Normalised to 0 or -1; the cause is then read through lastError.
  return connect(SOCKET(h), reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR ? -1 : 0;
}

int connectResult(Handle h) {
  int err = 0;
  int len = sizeof err;
  // Once a nonblocking connect finishes, SO_ERROR holds its outcome: 0 on success or the Winsock
  // code. If getsockopt itself fails, its own error is returned instead.
  if (getsockopt(SOCKET(h), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return WSAGetLastError();
  return err;
}

}  // namespace sys

void init() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void restrictDllSearch() {
  // Windows 7 without KB2533623 lacks the call: it then goes on with the default search.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Looked up by name at run time, so the program still starts where kernel32 lacks the export.
  auto set = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                    : nullptr;
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void keepAlive(const Socket& s, std::chrono::seconds idle, std::chrono::seconds interval, int) {
  // Windows sends its own number of probes (10 from Vista on).
  tcp_keepalive settings{1, ULONG(idle.count() * 1000), ULONG(interval.count() * 1000)};
  DWORD returned = 0;
  // SIO_KEEPALIVE_VALS takes the switch, the idle time and the interval, both in milliseconds: an
  // idle of 60 s and an interval of 10 s go as 60000 and 10000.
  WSAIoctl(SOCKET(s.native()), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr, nullptr);
}

int waitAnyReadable(Socket* const* sockets, int count, Deadline deadline) {
  fd_set set;
  FD_ZERO(&set);
  for (int i = 0; i < count; ++i)
    if (sockets[i]) FD_SET(SOCKET(sockets[i]->native()), &set);
  int ms = wire::millisecondsLeft(deadline);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // select leaves in the set only the sockets that are readable.
  int r = select(0, &set, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) throw wire::Error("select: " + errorText(DWORD(WSAGetLastError())));
  if (r == 0) return -1;
  // Scanned in list order, so when several are ready the lowest index wins; null entries are
  // skipped as in the set-up.
  for (int i = 0; i < count; ++i)
    if (sockets[i] && FD_ISSET(SOCKET(sockets[i]->native()), &set)) return i;
  return -1;
}

namespace {

// The user of a process's token, copied into buf; null when it cannot be read.
PSID tokenUser(HANDLE process, std::vector<char>& buf) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  DWORD len = 0;
  // The first call passes no buffer and only learns the size needed in len.
  GetTokenInformation(token, TokenUser, nullptr, 0, &len);
  buf.resize(len);
  // A len of 0 means the size query itself failed.
  bool ok = len != 0 && GetTokenInformation(token, TokenUser, buf.data(), len, &len);
  CloseHandle(token);
  // The SID points into buf, so it stays valid only while the caller keeps buf.
  return ok ? reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid : nullptr;
}

}  // namespace

bool peerIsSameUser(const Socket& s) {
  sockaddr_in self{}, peer{};
  int len = sizeof self;
  if (getsockname(SOCKET(s.native()), reinterpret_cast<sockaddr*>(&self), &len) != 0) return false;
  len = sizeof peer;
  if (getpeername(SOCKET(s.native()), reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  // The connection table names the process that owns the peer's end.
  using GetExtendedTcpTableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);
  // The function is looked up once, on the first call; local static initialisation runs a single
  // time even if threads race.
  static const auto getTable = [] {
    HMODULE iphlpapi = winsys::LoadSystemLibrary(L"iphlpapi.dll");
    return iphlpapi ? reinterpret_cast<GetExtendedTcpTableFn>(
                          reinterpret_cast<void*>(GetProcAddress(iphlpapi, "GetExtendedTcpTable")))
                    : nullptr;
  }();
  // Without the table the peer's user cannot be learnt, so the answer is no.
  if (!getTable) return false;
  std::vector<char> table;
  DWORD size = 0;
  DWORD r = ERROR_INSUFFICIENT_BUFFER;
  // The first call has size 0, so it reports ERROR_INSUFFICIENT_BUFFER with the size needed.
  // Connections opened in between can grow the table, so a few tries are allowed.
  for (int tries = 0; tries < 4 && r == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    table.resize(size);
    // This table class lists established connections with their owning process, not listeners.
    r = getTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (r != NO_ERROR) return false;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  DWORD owner = 0;
  for (DWORD i = 0; i < rows->dwNumEntries && owner == 0; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    // The row for the peer's end has the peer as its local side and this socket as its remote
    // side. Ports are kept in network order in the low 16 bits, so the truncated value compares
    // with sin_port directly.
    if (row.dwLocalAddr == peer.sin_addr.s_addr && u_short(row.dwLocalPort) == peer.sin_port &&
        row.dwRemoteAddr == self.sin_addr.s_addr && u_short(row.dwRemotePort) == self.sin_port)
      owner = row.dwOwningPid;
  }
  // An owner of 0 means no row matched.
  if (owner == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  if (!process) return false;
  // Two buffers are used, so both SIDs stay valid until EqualSid compares them.
  std::vector<char> theirs, ours;
  PSID them = tokenUser(process, theirs);
  CloseHandle(process);
  PSID us = tokenUser(GetCurrentProcess(), ours);
  // If either user cannot be read, the peer counts as a different user.
  return them && us && EqualSid(them, us);
}

Listener::Listener(const std::string& ipv4, std::uint16_t port) {
  sockaddr_in a = sys::ipv4Address(ipv4, port);
  SOCKET s = SOCKET(sys::newTcpSocket());
  if (s == INVALID_SOCKET) throw wire::Error("socket: " + errorText(DWORD(WSAGetLastError())));
  // accept() waits for the next client.
  u_long off = 0;
  ioctlsocket(s, FIONBIO, &off);
  // Exclusive, so that a second server cannot take the port from under the first.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR || listen(s, 64) == SOCKET_ERROR) {
    std::string why = errorText(DWORD(WSAGetLastError()));
    closesocket(s);
    throw wire::Error("cannot listen on " + ipv4 + ":" + std::to_string(port) + ": " + why);
  }
  // The handle is stored only after bind and listen succeed, so a failed constructor leaves
  // nothing for the destructor.
  handle_ = std::intptr_t(s);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // When port 0 was asked for, this reads back the port the system chose.
  port_ = ntohs(a.sin_port);
}

Listener::~Listener() { close(); }

// The accepting thread may be waiting on the socket: closing it makes that accept fail, and the
// handle value stays for the destructor to see that it is gone.
void Listener::close() {
  // exchange makes closesocket run once, even when another thread's close and the destructor both
  // get here.
  if (!closed_.exchange(true)) closesocket(SOCKET(handle_));
}

Socket Listener::accept() {
  while (true) {
    SOCKET c = ::accept(SOCKET(handle_), nullptr, nullptr);
    if (c != INVALID_SOCKET) {
      // The accepted socket is made non-inheritable and nonblocking, like the ones from
      // newTcpSocket.
      SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
      u_long on = 1;
      ioctlsocket(c, FIONBIO, &on);
      sys::setNoDelay(sys::Handle(c));
      return Socket(std::intptr_t(c));
    }
    // Any failure is retried after 10 ms rather than at once.
    Sleep(10);
  }
}

bool spawnServer(const std::function<int(const std::string& readyToken)>&, const std::vector<std::string>& args,
                 Deadline deadline, std::string& reason) {
  static std::atomic<int> counter{0};
  // The name is unique per process and per call: process 4312's second spawn uses
  // Local\iu-server-ready-4312-1. Local keeps it inside this session.
  std::wstring event =
      wide("Local\\iu-server-ready-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  // Manual reset and initially unset, so a signal that arrives before the wait below is not lost.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
  if (!ready) {
    reason = "CreateEvent: " + errorText(GetLastError());
    return false;
  }
  wchar_t self[32768];
  // 32768 wide characters is the longest path Windows allows; n is the count copied.
  DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  // Quoted, so a program path with spaces stays one argument.
  std::wstring cmd = L"\"" + std::wstring(self, n) + L"\"";
  for (const auto& a : args) cmd += L" " + wide(a);
  // The event's name is the token the server hands to signalReady, which opens the event by that
  // name.
  cmd += L" --ready " + event;
  wchar_t system[MAX_PATH];
  UINT sysLen = GetSystemDirectoryW(system, MAX_PATH);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handles inherited and no console: a caller's redirected output closes with the caller,
  // and no window appears. The server runs from the system folder so that it holds no handle
  // on the caller's folder.
  BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                           DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                           sysLen ? system : nullptr, &si, &pi);
  if (!ok) {
    reason = "CreateProcess: " + errorText(GetLastError());
    CloseHandle(ready);
    return false;
  }
  // Only the process handle is needed, to notice an early exit.
  CloseHandle(pi.hThread);
  HANDLE waits[2] = {ready, pi.hProcess};
  // Index 0 means the event was set, index 1 means the server exited first, and anything else
  // means a timeout or a failed wait.
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, DWORD(wire::millisecondsLeft(deadline)));
  bool started = r == WAIT_OBJECT_0;
  if (r == WAIT_OBJECT_0 + 1)
    reason = "the server ended before it was ready";
  else if (!started)
    reason = "the server did not become ready in time";
  // Closing these handles does not end the server, which goes on alone.
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  return started;
}

void signalReady(const std::string& token) {
  // If the client already closed its handle, the name no longer exists and nothing is signalled.
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(token).c_str());
  if (!e) return;
  SetEvent(e);
  CloseHandle(e);
}

namespace {

// GetStdHandle can give either null or INVALID_HANDLE_VALUE when there is no stream.
bool validHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

std::uint32_t unixSeconds(FILETIME t) {
  // FILETIME counts 100 ns steps from 1601.
  constexpr std::uint64_t k1970 = 116444736000000000ull;
  std::uint64_t ticks = std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  // k1970 is the tick count at the Unix epoch. k1970 + 25,000,000 ticks gives 2 s, with fractions
  // dropped; earlier times give 0.
  return ticks < k1970 ? 0 : std::uint32_t((ticks - k1970) / 10000000);
}

}  // namespace

void InputFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  // -1 marks no open file, so a second close does nothing.
  handle_ = -1;
}

bool InputFile::open(const std::string& path, std::string& reason) {
  close();
  std::wstring w = wide(path);
  // A folder is named as such rather than failing the open with "Access is denied".
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = errorText(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = "a folder, not a file";
    return false;
  }
  // The sharing flags let other programs go on writing, renaming or deleting the file while it is
  // read. OPEN_EXISTING never creates one.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason = errorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // FILE_TYPE_DISK turns away pipes, consoles and devices. The folder test is repeated on the open
  // handle, since the name may have been replaced since the attribute check.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    reason = "not a regular file (a pipe or a device)";
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  // The two 32-bit halves combine: high 1 and low 5 give 4294967301 bytes.
  size_ = left_ = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  mtime_ = unixSeconds(info.ftLastWriteTime);
  return true;
}

std::size_t InputFile::read(void* buf, std::size_t len) {
  if (left_ == 0) return 0;
  // The request is capped to fit a DWORD. With len 4 GiB and 3 GiB left, 1 GiB is read.
  DWORD want = DWORD(std::min<std::uint64_t>({len, left_, 1u << 30}));
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf, want, &got, nullptr))
    throw wire::Error(errorText(GetLastError()));
  // A read of 0 while bytes are still expected means the file ended early.
  if (got == 0) throw wire::Error("the file shrank while it was read");
  left_ -= got;
  return got;
}

namespace {

// One name per port within this session, e.g. Local\iu-server-5037 for port 5037.
std::wstring markName(std::uint16_t port) { return wide("Local\\iu-server-" + std::to_string(port)); }

}  // namespace

// A named mutex in this session's namespace, closed with the server's process at the latest.
ServerMark::ServerMark(std::uint16_t port)
    : handle_(reinterpret_cast<std::intptr_t>(CreateMutexW(nullptr, FALSE, markName(port).c_str()))) {}

ServerMark::~ServerMark() { release(); }

void ServerMark::release() {
  // A failed CreateMutexW leaves 0 here, so there is nothing to close.
  if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
}

bool ServerMark::knownAbsent(std::uint16_t port) {
  // Opens only an existing mutex. If one exists, a server may be running, so absence is not
  // certain.
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, markName(port).c_str());
  if (h) {
    CloseHandle(h);
    return false;
  }
  // Only a missing name proves absence. Any other error, such as access denied, leaves it
  // uncertain and gives false.
  return GetLastError() == ERROR_FILE_NOT_FOUND;
}

namespace {

// UTF-8 not yet written to a console because it ends inside a character; per stream.
std::string consoleCarry[2];

// Console text goes as UTF-16, so that names outside the ANSI code page show as they are.
void writeConsole(HANDLE h, std::string& carry, std::string_view bytes) {
  carry.append(bytes);
  std::size_t whole = carry.size();
  // Back up over a character whose last bytes are still to come.
  for (std::size_t back = 1; back <= 3 && back <= carry.size(); ++back) {
    // Looks at up to the last three bytes to find the lead byte of the final character.
    unsigned char c = static_cast<unsigned char>(carry[carry.size() - back]);
    if ((c & 0xc0) != 0x80) {
      // The lead byte tells the sequence length. If the text ends E2 82, back 2 reaches E2, which
      // needs 3 bytes, so those two bytes stay in carry for the next call.
      std::size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (need > back) whole = carry.size() - back;
      break;
    }
  }
  // Only complete characters are converted; the held-back tail remains in carry.
  std::wstring text = wide(carry.substr(0, whole));
  carry.erase(0, whole);
  const wchar_t* p = text.data();
  DWORD left = DWORD(text.size());
  while (left > 0) {
    DWORD n = 0;
    // Stops on a failed write, and the rest of this text is lost.
    if (!WriteConsoleW(h, p, left, &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

}  // namespace

void writeStd(StdStream stream, std::string_view bytes) {
  HANDLE h = GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!validHandle(h)) return;
  DWORD mode;
  // GetConsoleMode succeeds only on a console. Output uses the carry at index 0 and error the one
  // at index 1, so their partial characters never mix.
  if (GetConsoleMode(h, &mode)) return writeConsole(h, consoleCarry[stream == StdStream::Err], bytes);
  // Anything else gets the bytes as they are: the TV's line ends are its own.
  while (!bytes.empty()) {
    DWORD n = 0;
    // Written in pieces of at most 1 GiB so that each length fits a DWORD.
    if (!WriteFile(h, bytes.data(), DWORD(std::min<std::size_t>(bytes.size(), 1u << 30)), &n, nullptr) || n == 0)
      return;
    bytes.remove_prefix(n);
  }
}

bool stdoutIsSeparateLog() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  // A console, or no output at all, is not a separate log.
  if (!validHandle(out) || GetConsoleMode(out, &mode)) return false;
  // With no error stream, errors could only show in the output, so it counts as separate.
  if (!validHandle(err)) return true;
  DWORD type = GetFileType(out);
  // Different kinds, such as a file and a console, cannot be the same place.
  if (type != GetFileType(err)) return true;
  if (type != FILE_TYPE_DISK) return false;  // two pipes: most likely one, joined by 2>&1
  BY_HANDLE_FILE_INFORMATION a, b;
  // The same volume serial and file index mean the same file. If that cannot be read, the two
  // count as separate.
  if (!GetFileInformationByHandle(out, &a) || !GetFileInformationByHandle(err, &b)) return true;
  return a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
         a.nFileIndexLow != b.nFileIndexLow;
}

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // Starts at 1, skipping the program's own name.
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  return args;
}

std::string getEnv(const char* name) {
  std::wstring w = wide(name);
  // The first call gives the size including the terminator; 0 means the variable is unset or
  // empty.
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  // The second call returns the length without the terminator, so the resize drops the trailing
  // null.
  value.resize(n);
  return utf8(value);
}

std::string absolutePath(const std::string& path) {
  std::wstring w = wide(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  // The same two-call pattern: query the size, then fill, then trim the terminator.
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return utf8(full);
}

void appendToFile(const std::string& path, const std::string& text) {
  // OPEN_ALWAYS creates the file if needed, and FILE_APPEND_DATA sends each write to its current
  // end.
  HANDLE f = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
}

int processId() { return int(GetCurrentProcessId()); }

void exitNow(int status) { ExitProcess(UINT(status)); }

}  // namespace plat
