// The POSIX calls beneath CAsyncSocket and CSocket.
#include "platform/SocketCalls.h"
#include "platform/posix/KernelTcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace asyncsocket::sys {

const Socket kSocketNumberStep = 1;
const bool kResetClosesSocket = false;
const int kTypeNotSupported = ESOCKTNOSUPPORT;

bool Start() { return true; }

Socket OpenBound(in_addr address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return kNoSocket;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = port;
  local.sin_addr = address;
  const int one = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return kNoSocket;
  }
  return fd;
}

int Listen(Socket s, int backlog) { return ::listen(s, backlog); }

Socket Accept(Socket s, sockaddr_storage* peer, int* peerLength) {
  socklen_t length = sizeof *peer;
  const int fd = ::accept4(s, reinterpret_cast<sockaddr*>(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) *peerLength = static_cast<int>(length);
  return fd;
}

long Receive(Socket s, void* buffer, std::size_t length, int flags) {
  return ::recv(s, buffer, length, flags | MSG_DONTWAIT);
}

long Send(Socket s, const void* buffer, std::size_t length, int flags) {
  return ::send(s, buffer, length, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
}

int Poll(pollfd* entries, std::size_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);  // poll passes over negative descriptors itself
}

int PeerName(Socket s, sockaddr* address, int* length) {
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getpeername(s, address, &size) != 0) return -1;
  *length = static_cast<int>(size);
  return 0;
}

int SockName(Socket s, sockaddr* address, int* length) {
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockname(s, address, &size) != 0) return -1;
  *length = static_cast<int>(size);
  return 0;
}

void SetAbortiveClose(Socket s, bool abortive) {
  const linger setting{abortive ? 1 : 0, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &setting, sizeof setting);
}

void ShutdownSend(Socket s) { ::shutdown(s, SHUT_WR); }

void Close(Socket s) { ::close(s); }

namespace {

// The bytes in the send queue that the peer has not acknowledged yet, sent or not: Linux
// counts them exactly.
std::optional<std::uint64_t> NotAcknowledged(Socket s) {
  int queued = 0;
  if (::ioctl(s, TIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
  return static_cast<std::uint64_t>(queued);
}

}  // namespace

std::optional<TcpProgress> QueryProgress(Socket s) {
  const std::optional<std::uint64_t> acknowledged = KernelBytesAcked(s);
  if (!acknowledged) return std::nullopt;
  return TcpProgress{*acknowledged, NotAcknowledged(s).value_or(0) > 0};
}

std::optional<std::uint64_t> Unacknowledged(Socket s, std::uint64_t handed) {
  const std::optional<std::uint64_t> queued = NotAcknowledged(s);
  if (!queued) return std::nullopt;
  return std::min(*queued, handed);
}

// A connection that the peer reset drops what it queued, so nothing waits for the peer any
// more, yet the peer did not take it: it counts as ended.
int Ended(Socket s) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
  if (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT) return 0;
  int error = 0;
  length = sizeof error;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
  return error != 0 ? error : ECONNRESET;
}

// Linux resets a connection and keeps the descriptor when it is dissolved (a connect to
// AF_UNSPEC) with a zero linger time.
Socket Reset(Socket s) {
  SetAbortiveClose(s, true);
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(s, &unspecified, sizeof unspecified);
  return s;
}

}  // namespace asyncsocket::sys
