// The simulator's system calls on Linux: BSD sockets, ppoll with SIGINT and SIGTERM let
// through only while it waits, getifaddrs.
#include "sim/System.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// A signal handler may write this type while ordinary code reads it. Nothing here sets it back to
// 0, so a stop request stays in force.
volatile sig_atomic_t stopRequested = 0;
sigset_t waitMask;  // the signal mask while ppoll waits: SIGINT and SIGTERM let through

void OnStopSignal(int) { stopRequested = 1; }

int Fd(SocketId socket) { return static_cast<int>(socket); }

sockaddr_in SocketAddress(Ipv4Endpoint endpoint) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(endpoint.port);
  a.sin_addr.s_addr = htonl(endpoint.address);
  return a;
}

Ipv4Endpoint EndpointOf(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

}  // namespace

bool StartSockets(std::string*) { return true; }

SocketId OpenTcpSocket() {
  // Both flags are set as the socket is created, so a program started from another thread cannot
  // inherit it in between.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(SocketId socket) { close(Fd(socket)); }

bool BindSocket(SocketId socket, Ipv4Endpoint local) {
  const sockaddr_in a = SocketAddress(local);
  return bind(Fd(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Takes effect only if called before BindSocket.
void AllowPortReuse(SocketId socket) {
  const int on = 1;
  setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool ListenOn(SocketId socket, int backlog) { return listen(Fd(socket), backlog) == 0; }

Ipv4Endpoint LocalEndpoint(SocketId socket) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&a), &length);
  return EndpointOf(a);
}

void SendAtOnce(SocketId socket) {
  const int on = 1;
  setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

ConnectStart StartConnect(SocketId socket, Ipv4Endpoint to) {
  const sockaddr_in a = SocketAddress(to);
  if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return ConnectStart::Connected;
  // Pending is the usual answer of a non-blocking socket. The outcome comes later: once the socket
  // is writable, TakeSocketError gives 0 for success or the reason it failed.
  return errno == EINPROGRESS ? ConnectStart::Pending : ConnectStart::Failed;
}

// Reading SO_ERROR also clears it, so a second call does not repeat the error.
int TakeSocketError(SocketId socket) {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

SocketId AcceptConnection(SocketId listener, Ipv4Endpoint* peer) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // On Linux an accepted socket does not take over the listener's non-blocking mode, so it is
  // asked for again here.
  const int fd = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  *peer = EndpointOf(a);
  return fd;
}

long ReceiveSome(SocketId socket, char* into, std::size_t room) { return recv(Fd(socket), into, room, 0); }

long SendSome(SocketId socket, const char* bytes, std::size_t count) {
  // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE; with
  // it, send fails with EPIPE. It may take fewer than count bytes.
  return send(Fd(socket), bytes, count, MSG_NOSIGNAL);
}

int LastSocketError() { return errno; }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool IsReset(int error) { return error == ECONNRESET; }

std::string SocketErrorText(int error) { return std::strerror(error); }

// Returns how many entries are ready, 0 after a timeout or a signal, -1 on failure. A negative
// timeout waits without limit.
int WaitForSockets(std::vector<SocketWait>* entries, int64_t timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(entries->size());
  for (const SocketWait& e : *entries) {
    short events = 0;
    if (e.events & kReadable) events |= POLLIN;
    if (e.events & kWritable) events |= POLLOUT;
    // Unlike POLLHUP, POLLERR and POLLNVAL, POLLRDHUP is reported only when asked for.
    if (e.events & kPeerGone) events |= POLLRDHUP;
    fds.push_back({Fd(e.socket), events, 0});
  }
  timespec wait{};
  if (timeoutMs >= 0) {
    wait.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
    wait.tv_nsec = (timeoutMs % 1000) * 1000000;
  }
  const int ready = ppoll(fds.data(), fds.size(), timeoutMs >= 0 ? &wait : nullptr, &waitMask);
  // An interrupted wait counts as nothing ready, so the caller gets to look at StopRequested. The
  // entries' revents are left as they were.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const short r = fds[i].revents;
    short found = 0;
    if (r & POLLIN) found |= kReadable;
    if (r & POLLOUT) found |= kWritable;
    if (r & (POLLHUP | POLLRDHUP)) found |= kPeerGone;
    if (r & (POLLERR | POLLNVAL)) found |= kFailed;
    (*entries)[i].revents = found;
  }
  return ready;
}

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Blocked except while ppoll waits, so that none comes between a look at StopRequested and
  // the wait, and is lost.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // waitMask receives the mask from before the block. Taking only the two stop signals out of it
  // keeps any other blocked signal blocked during the wait.
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
}

bool StopRequested() { return stopRequested != 0; }

bool IsInterfaceAddress(uint32_t address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // An interface without an address has a null ifa_addr, hence the check before its family is
  // read.
  for (ifaddrs* i = list; i && !found; i = i->ifa_next)
    found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == address;
  freeifaddrs(list);
  return found;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace sim
