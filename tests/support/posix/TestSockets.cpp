// The test peers' socket calls on Linux: POSIX sockets, close-on-exec.
#include "support/TestSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane::test {

namespace {

// The address must be in dotted decimal form, as inet_pton looks up no host names.
sockaddr_in Ipv4(const char* address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

}  // namespace

PeerSocket NewTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Port 0 lets the system choose a free port, which LocalPort then tells.
bool BindTcp(PeerSocket s, const char* address, int port) {
  const sockaddr_in a = Ipv4(address, port);
  return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int LocalPort(PeerSocket s) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0 ? ntohs(a.sin_port) : 0;
}

PeerSocket ListenTcp(const char* address, int port, int backlog) {
  const int fd = NewTcpSocket();
  if (fd < 0) return kNoPeerSocket;
  // Set before the bind, so that a port whose earlier connections are still in TIME_WAIT can be
  // taken again at once.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!BindTcp(fd, address, port) || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return kNoPeerSocket;
  }
  return fd;
}

PeerSocket ConnectTcp(const char* address, int port, std::chrono::milliseconds limit, const char* from,
                      int receiveBuffer) {
  const int fd = NewTcpSocket();
  if (fd < 0) return kNoPeerSocket;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  // 2500 ms become 2 s and 500000 us, as tv_usec must stay below a million. The limits stay on the
  // socket, so they also bound each later blocking send and receive.
  const timeval bound{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);  // bounds the connect too
  // Must come before the connect: the window scale that follows from the buffer's size is settled
  // in the handshake.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  const sockaddr_in to = Ipv4(address, port);
  // `from` fixes only the source address; its port 0 leaves the port to the system.
  if ((from && !BindTcp(fd, from, 0)) || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return kNoPeerSocket;
  }
  return fd;
}

PeerSocket AcceptTcp(PeerSocket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

// A send may take only part of the data, so the loop goes on from what was taken. After false,
// some of the bytes may already have gone out.
bool SendAll(PeerSocket s, const void* data, std::size_t size) {
  const char* const bytes = static_cast<const char*>(data);
  std::size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; otherwise SIGPIPE
    // would by default end the test program.
    const ssize_t n = ::send(s, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns how many bytes the socket took, perhaps fewer than `size`, 0 when it has no room now,
// and -1 on failure.
long SendNow(PeerSocket s, const void* data, std::size_t size) {
  const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long ReceiveSome(PeerSocket s, void* buffer, std::size_t size, bool wait) {
  for (;;) {
    const ssize_t n = ::recv(s, buffer, size, wait ? 0 : MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR && wait) continue;
    if (errno == ECONNRESET) return kConnectionReset;
    // With `wait`, EAGAIN means that the socket's receive time limit ran out, so it counts as a
    // failure and not as kNothingYet.
    return !wait && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kNothingYet : kReceiveFailed;
  }
}

int WaitReadable(const std::vector<PeerSocket>& sockets, std::vector<bool>* ready, int ms) {
  std::vector<pollfd> entries;
  for (const PeerSocket s : sockets) entries.push_back({s, POLLIN, 0});  // poll passes over -1
  // One flag for each socket, in the same order; after a timeout or a failed poll they are all
  // false.
  ready->assign(sockets.size(), false);
  const int n = ::poll(entries.data(), entries.size(), ms);
  if (n <= 0) return n;
  for (std::size_t i = 0; i < entries.size(); ++i)
    (*ready)[i] = (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return n;
}

bool WaitReadable(PeerSocket s, int ms) {
  std::vector<bool> ready;
  return WaitReadable(std::vector<PeerSocket>{s}, &ready, ms) == 1;
}

long PendingBytes(PeerSocket s) {
  int waiting = 0;
  return ::ioctl(s, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// Closes one direction only: the peer reads to the end of the data, and this side can still
// receive.
void EndSending(PeerSocket s) { ::shutdown(s, SHUT_WR); }

void CloseSocket(PeerSocket s) { ::close(s); }

void ResetAndClose(PeerSocket s) {
  // Lingering for zero seconds makes the close drop unsent data and send a reset, which a peer's
  // ReceiveSome reports as kConnectionReset.
  const linger abort{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(s);
}

// Tells only that the number is in use: one that was closed and then given to another file counts
// as open too.
bool SocketIsOpen(PeerSocket s) { return ::fcntl(s, F_GETFD) != -1; }

// A pipe end is a valid descriptor on which socket calls fail with ENOTSOCK.
NotASocket::NotASocket() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  m_handle = ends[0];
  m_other = ends[1];
}

NotASocket::~NotASocket() {
  if (m_handle >= 0) ::close(m_handle);
  if (m_other >= 0) ::close(m_other);
}

bool NotASocket::StillOpen() const { return m_handle >= 0 && ::fcntl(m_handle, F_GETFD) != -1; }

bool RunningUnderWine() { return false; }

// Fills the descriptor numbers below `number`, so that what the test opens next gets `number` or
// higher. m_holds is set only once that is reached; for 1024, a finite hard limit must be at least
// 1280.
LowDescriptorsTaken::LowDescriptorsTaken(int number) {
  rlimit previous{};
  ::getrlimit(RLIMIT_NOFILE, &previous);
  // Kept before the early returns, as the destructor sets these limits again in every case.
  m_previousSoft = previous.rlim_cur;
  m_previousHard = previous.rlim_max;
  rlimit raised = previous;
  // A process may raise its soft limit up to the hard one without privileges.
  raised.rlim_cur = raised.rlim_max;
  // Room for the taken numbers and for what the test then opens above them.
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < static_cast<rlim_t>(number) + 256) return;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return;
  m_taken.push_back(null);
  // Each copy takes the lowest free number: the first one at `number` or above shows that
  // none is left below.
  for (;;) {
    const int copy = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    if (copy >= number) {
      ::close(copy);
      m_holds = true;
      return;
    }
    // Kept open until the destructor: a number closed earlier would be the next one handed out.
    m_taken.push_back(copy);
  }
}

LowDescriptorsTaken::~LowDescriptorsTaken() {
  for (const int fd : m_taken) ::close(fd);
  const rlimit previous{static_cast<rlim_t>(m_previousSoft), static_cast<rlim_t>(m_previousHard)};
  ::setrlimit(RLIMIT_NOFILE, &previous);
}

}  // namespace kelvane::test
