// The Winsock 2 calls beneath CAsyncSocket and CSocket. Failures leave the errno value of
// Winsock's error in errno, as the layer above expects.
#include "platform/SocketCalls.h"
#include "platform/SocketError.h"

#include <mstcpip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace asyncsocket::sys {

namespace {

// SIO_TCP_INFO and its TCP_INFO_v0 (Windows 10 1703 and later), as the system lays them out;
// the headers declare them only for builds that require that version.
constexpr DWORD kSioTcpInfo = _WSAIORW(IOC_VENDOR, 39);
constexpr int kStateEstablished = 4;  // TCPSTATE_ESTABLISHED
constexpr int kStateCloseWait = 7;    // TCPSTATE_CLOSE_WAIT
struct TcpInfo {
  int state;  // TCPSTATE
  ULONG mss;
  ULONG64 connectionTimeMs;
  BOOLEAN timestampsEnabled;
  ULONG rttUs;
  ULONG minRttUs;
  ULONG bytesInFlight;
  ULONG cwnd;
  ULONG sndWnd;
  ULONG rcvWnd;
  ULONG rcvBuf;
  ULONG64 bytesOut;
  ULONG64 bytesIn;
  ULONG bytesReordered;
  ULONG bytesRetrans;
  ULONG fastRetrans;
  ULONG dupAcksIn;
  ULONG timeoutEpisodes;
  UCHAR synRetrans;
};

// The connection's counts, where the system has SIO_TCP_INFO (Wine 8 has not).
bool QueryTcpInfo(Socket s, TcpInfo* info) {
  DWORD version = 0;
  DWORD returned = 0;
  return ::WSAIoctl(s, kSioTcpInfo, &version, sizeof version, info, sizeof *info, &returned, nullptr, nullptr) == 0 &&
         returned >= sizeof *info;
}

int FailedWith(int wsaError) {
  errno = winsock::ErrnoFromWsaError(wsaError);
  return -1;
}

int Failed() { return FailedWith(::WSAGetLastError()); }

void NotInherited(Socket s) { ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

bool MakeNonBlocking(Socket s) {
  u_long on = 1;
  return ::ioctlsocket(s, winsock::FIONBIO, &on) == 0;
}

}  // namespace

const Socket kSocketNumberStep = 4;
const bool kResetClosesSocket = true;
const int kTypeNotSupported = EPROTOTYPE;

bool Start() {
  WSADATA data{};
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Socket OpenBound(in_addr address, std::uint16_t port) {
  const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) {
    Failed();
    return kNoSocket;
  }
  NotInherited(s);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = port;
  local.sin_addr = address;
  // Windows' SO_REUSEADDR would let a second socket take a port that another listens on;
  // exclusive use refuses that, and Windows binds a port held only by TIME_WAIT anyway.
  const BOOL one = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || !MakeNonBlocking(s)) {
    const int error = ::WSAGetLastError();
    ::closesocket(s);
    FailedWith(error);
    return kNoSocket;
  }
  return s;
}

int Listen(Socket s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : Failed(); }

Socket Accept(Socket s, sockaddr_storage* peer, int* peerLength) {
  *peerLength = sizeof *peer;
  const Socket connected = ::accept(s, reinterpret_cast<sockaddr*>(peer), peerLength);
  if (connected == kNoSocket) {
    Failed();
    return kNoSocket;
  }
  NotInherited(connected);
  // Winsock hands the new socket the listening one's mode and event selection: it is
  // non-blocking already; set anew all the same, as the layer relies on it.
  if (!MakeNonBlocking(connected)) {
    const int error = ::WSAGetLastError();
    ::closesocket(connected);
    FailedWith(error);
    return kNoSocket;
  }
  return connected;
}

long Receive(Socket s, void* buffer, std::size_t length, int flags) {
  // Winsock has no MSG_DONTWAIT, and a socket that the layer did not open (a stop ends every
  // connection) may be blocking: recv only once something is there.
  WSAPOLLFD p{s, POLLRDNORM, 0};
  const int ready = ::WSAPoll(&p, 1, 0);
  if (ready < 0) return Failed();
  if (ready == 0) return FailedWith(winsock::WSAEWOULDBLOCK);
  const int n = ::recv(s, static_cast<char*>(buffer), static_cast<int>(std::min<std::size_t>(length, INT_MAX)), flags);
  return n >= 0 ? n : Failed();
}

long Send(Socket s, const void* buffer, std::size_t length, int flags) {
  const int n =
      ::send(s, static_cast<const char*>(buffer), static_cast<int>(std::min<std::size_t>(length, INT_MAX)), flags);
  return n >= 0 ? n : Failed();
}

int Poll(pollfd* entries, std::size_t count, int timeoutMs) {
  // WSAPoll refuses an invalid socket and an empty list: the entries to pass over are left
  // out, and a wait on nothing is a sleep.
  thread_local std::vector<WSAPOLLFD> watched;
  thread_local std::vector<std::size_t> index;
  watched.clear();
  index.clear();
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].revents = 0;
    if (entries[i].fd == kNoSocket) continue;
    watched.push_back(entries[i]);
    index.push_back(i);
  }
  if (watched.empty()) {
    ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = ::WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), timeoutMs);
  if (n < 0) return Failed();
  for (std::size_t k = 0; k < watched.size(); ++k) entries[index[k]].revents = watched[k].revents;
  return n;
}

int PeerName(Socket s, sockaddr* address, int* length) { return ::getpeername(s, address, length) == 0 ? 0 : Failed(); }

int SockName(Socket s, sockaddr* address, int* length) { return ::getsockname(s, address, length) == 0 ? 0 : Failed(); }

void SetAbortiveClose(Socket s, bool abortive) {
  const linger setting{static_cast<u_short>(abortive ? 1 : 0), 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&setting), sizeof setting);
}

void ShutdownSend(Socket s) { ::shutdown(s, SD_SEND); }

void Close(Socket s) { ::closesocket(s); }

std::optional<TcpProgress> QueryProgress(Socket s) {
  TcpInfo info{};
  if (!QueryTcpInfo(s, &info)) return std::nullopt;
  return ProgressFromTcpInfo({info.bytesOut, info.bytesRetrans, info.bytesInFlight, info.sndWnd});
}

// What waits in the send buffer is counted by what was handed, which Windows does not tell.
std::optional<std::uint64_t> Unacknowledged(Socket s, std::uint64_t handed) {
  const std::optional<TcpProgress> progress = QueryProgress(s);
  if (!progress) return std::nullopt;
  return handed - std::min(progress->acknowledged, handed);
}

// A reset shows as an error on the socket; the peer's orderly end (its sending side closed)
// does not end the connection.
int Ended(Socket s) {
  TcpInfo info{};
  if (QueryTcpInfo(s, &info) && (info.state == kStateEstablished || info.state == kStateCloseWait)) return 0;
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    return winsock::ErrnoFromWsaError(::WSAGetLastError());
  if (error != 0) return winsock::ErrnoFromWsaError(error);
  WSAPOLLFD p{s, POLLWRNORM, 0};
  if (::WSAPoll(&p, 1, 0) > 0 && (p.revents & POLLERR)) return ECONNRESET;
  // With SIO_TCP_INFO a state other than the two above is an ended connection.
  return QueryTcpInfo(s, &info) ? ECONNRESET : 0;
}

// Winsock resets a connection only by closing its socket with a zero linger time.
Socket Reset(Socket s) {
  SetAbortiveClose(s, true);
  ::closesocket(s);
  return kNoSocket;
}

}  // namespace asyncsocket::sys
