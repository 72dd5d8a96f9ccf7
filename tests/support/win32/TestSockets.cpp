// The test peers' socket calls on Windows: Winsock 2, started once for the test program and
// held to its end. The sockets are not inherited by child processes.
#include "support/TestSockets.h"

#include <algorithm>
#include <climits>

namespace kelvane::test {

namespace {

bool Started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

sockaddr_in Ipv4(const char* address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

int Clamped(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

bool SetBlocking(PeerSocket s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, winsock::FIONBIO, &nonBlocking) == 0;
}

bool WouldBlock(int error) { return error == winsock::WSAEWOULDBLOCK || error == winsock::WSAEINTR; }

// Connects with a wait of at most `ms`: Winsock's send time limit does not bound a connect.
bool ConnectWithin(PeerSocket s, const sockaddr_in& to, int ms) {
  if (!SetBlocking(s, false)) return false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (::WSAGetLastError() != winsock::WSAEWOULDBLOCK) return false;
    WSAPOLLFD p{s, POLLWRNORM, 0};
    if (::WSAPoll(&p, 1, ms) != 1 || (p.revents & (POLLERR | POLLHUP))) return false;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
      return false;
    }
  }
  return SetBlocking(s, true);
}

}  // namespace

PeerSocket NewTcpSocket() {
  if (!Started()) return kNoPeerSocket;
  const PeerSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != kNoPeerSocket) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

bool BindTcp(PeerSocket s, const char* address, int port) {
  const sockaddr_in a = Ipv4(address, port);
  return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int LocalPort(PeerSocket s) {
  sockaddr_in a{};
  int length = sizeof a;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0 ? ntohs(a.sin_port) : 0;
}

PeerSocket ListenTcp(const char* address, int port, int backlog) {
  const PeerSocket s = NewTcpSocket();
  if (s == kNoPeerSocket) return kNoPeerSocket;
  // Windows binds a port held only by TIME_WAIT without SO_REUSEADDR, which here would let a
  // second listener share the port; exclusive use refuses that, as Linux does.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (!BindTcp(s, address, port) || ::listen(s, backlog) != 0) {
    ::closesocket(s);
    return kNoPeerSocket;
  }
  return s;
}

PeerSocket ConnectTcp(const char* address, int port, std::chrono::milliseconds limit, const char* from,
                      int receiveBuffer) {
  const PeerSocket s = NewTcpSocket();
  if (s == kNoPeerSocket) return kNoPeerSocket;
  const DWORD ms = static_cast<DWORD>(std::max<long long>(1, limit.count()));
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  if (receiveBuffer > 0) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
  }
  if ((from && !BindTcp(s, from, 0)) || !ConnectWithin(s, Ipv4(address, port), static_cast<int>(ms))) {
    ::closesocket(s);
    return kNoPeerSocket;
  }
  return s;
}

PeerSocket AcceptTcp(PeerSocket listener) {
  const PeerSocket s = ::accept(listener, nullptr, nullptr);
  if (s == kNoPeerSocket) return kNoPeerSocket;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // It takes the listener's mode: blocking, as everywhere in these peers.
  SetBlocking(s, true);
  return s;
}

bool SendAll(PeerSocket s, const void* data, std::size_t size) {
  const char* const bytes = static_cast<const char*>(data);
  std::size_t sent = 0;
  while (sent < size) {
    const int n = ::send(s, bytes + sent, Clamped(size - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

long SendNow(PeerSocket s, const void* data, std::size_t size) {
  // Winsock has no MSG_DONTWAIT: the socket is non-blocking for this one call.
  if (!SetBlocking(s, false)) return -1;
  const int n = ::send(s, static_cast<const char*>(data), Clamped(size), 0);
  const int error = ::WSAGetLastError();
  SetBlocking(s, true);
  if (n >= 0) return n;
  return WouldBlock(error) ? 0 : -1;
}

long ReceiveSome(PeerSocket s, void* buffer, std::size_t size, bool wait) {
  // Winsock has no MSG_DONTWAIT: receive only once something is there. (A sending thread's
  // SendNow may have the socket non-blocking for a moment, hence the would-block case.)
  if (!wait && !WaitReadable(s, 0)) return kNothingYet;
  const int n = ::recv(s, static_cast<char*>(buffer), Clamped(size), 0);
  if (n >= 0) return n;
  const int error = ::WSAGetLastError();
  if (error == winsock::WSAECONNRESET) return kConnectionReset;
  return !wait && WouldBlock(error) ? kNothingYet : kReceiveFailed;
}

int WaitReadable(const std::vector<PeerSocket>& sockets, std::vector<bool>* ready, int ms) {
  ready->assign(sockets.size(), false);
  // WSAPoll refuses an invalid socket and an empty list: those entries are left out, and a
  // wait on nothing is a sleep.
  std::vector<WSAPOLLFD> entries;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] == kNoPeerSocket) continue;
    entries.push_back({sockets[i], POLLRDNORM, 0});
    index.push_back(i);
  }
  if (entries.empty()) {
    ::Sleep(static_cast<DWORD>(std::max(ms, 0)));
    return 0;
  }
  const int n = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), ms);
  if (n <= 0) return n;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    (*ready)[index[k]] = (entries[k].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
  }
  return n;
}

bool WaitReadable(PeerSocket s, int ms) {
  std::vector<bool> ready;
  return WaitReadable(std::vector<PeerSocket>{s}, &ready, ms) == 1;
}

long PendingBytes(PeerSocket s) {
  u_long waiting = 0;
  return ::ioctlsocket(s, FIONREAD, &waiting) == 0 ? static_cast<long>(waiting) : -1;
}

void EndSending(PeerSocket s) { ::shutdown(s, SD_SEND); }

void CloseSocket(PeerSocket s) { ::closesocket(s); }

void ResetAndClose(PeerSocket s) {
  const linger abort{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  ::closesocket(s);
}

bool SocketIsOpen(PeerSocket s) {
  int type = 0;
  int length = sizeof type;
  return ::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

NotASocket::NotASocket() {
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event) m_handle = reinterpret_cast<PeerSocket>(event);
}

NotASocket::~NotASocket() {
  if (m_handle != kNoPeerSocket) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool NotASocket::StillOpen() const {
  DWORD flags = 0;
  return m_handle != kNoPeerSocket && ::GetHandleInformation(reinterpret_cast<HANDLE>(m_handle), &flags);
}

bool RunningUnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace kelvane::test
