/*
 * Keeps a TCP socket's state in a shared Link that exists from a successful Create or Accept until
 * Close. Create binds, Listen and a successful accept switch on the notifications, and calls on an
 * object without a Link fail with ENOTSOCK. Accepting and receiving try the system call at once,
 * retry it when interrupted and, if asked to wait, sleep in WaitReady before trying again. They
 * report to NoteCall on leaving, which sending does not. Failures go through one helper that
 * records the error for GetLastError.
 */
#include "platform/AsyncSocket.h"

#include "platform/ConnectionEnd.h"
#include "platform/SocketDelivery.h"
#include "platform/SocketLink.h"
#include "platform/SocketNotifications.h"
#include "platform/SocketTestHooks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace detail = asyncsocket::detail;
namespace sys = asyncsocket::sys;
using detail::Link;
using detail::Role;

namespace {

// Written on failure only, so a successful call leaves the previous error standing; read it only
// after a call has reported failure.
thread_local int t_lastError = 0;

bool g_started = false;

// Sets errno as well as the thread's own record, and returns -1 so that callers can fail in a
// single return statement.
int Failed(int error) {
  t_lastError = error;
  errno = error;
  return -1;
}

BOOL Refused(int error) {
  Failed(error);
  return FALSE;
}

// Reads dotted decimal IPv4 text; nullptr means every interface. The all-ones address is
// refused: it is the value by which the address conversion reports malformed text, so it
// cannot be told apart from it.
bool ParseAddress(const char* text, in_addr* address) {
  if (!text) {
    address->s_addr = htonl(INADDR_ANY);
    return true;
  }
  return ::inet_pton(AF_INET, text, address) == 1 && address->s_addr != htonl(INADDR_NONE);
}

}  // namespace

BOOL AfxSocketInit(winsock::WSADATA* data) {
  if (detail::InitFails()) return FALSE;
  if (!g_started) {
    if (!sys::Start()) return FALSE;
    // The calling thread becomes the one on which every notification is delivered.
    detail::StartDispatcher();
    // Set only after the start succeeded, so a failed call can be repeated and does the whole work
    // again.
    g_started = true;
  }
  if (data) {
    *data = winsock::WSADATA{};
    // The low byte is the major version: MAKEWORD(1, 1) is 0x0101 and MAKEWORD(2, 2) is 0x0202.
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(2, 2);
    // Copying one byte less than the field holds leaves the zero from the clearing above as
    // terminator, even if the text were too long.
    std::strncpy(data->szDescription, "Kelvane sockets", sizeof data->szDescription - 1);
    std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
  }
  return TRUE;
}

CAsyncSocket::CAsyncSocket() = default;

// The qualified name states what happens in a destructor anyway: an override of Close in a derived
// class does not run, as that part of the object is already gone.
CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Create(UINT port, int type, const char* address) {
  if (m_link) return Refused(EISCONN);
  if (type != SOCK_STREAM) return Refused(sys::kTypeNotSupported);
  if (port > 0xFFFF) return Refused(EINVAL);
  in_addr local{};
  if (!ParseAddress(address, &local)) return Refused(EINVAL);
  const sys::Socket fd = sys::OpenBound(local, htons(static_cast<std::uint16_t>(port)));
  if (fd == sys::kNoSocket) return Refused(errno);
  if (!connectionend::Adopt(fd)) return Refused(EMFILE);
  m_link = std::make_shared<Link>(this, fd, Role::Bound);
  return TRUE;
}

BOOL CAsyncSocket::Create(UINT port, int type, const CString& address) {
  return Create(port, type, address.toLatin1().constData());
}

BOOL CAsyncSocket::Listen(int backlog) {
  if (!m_link) return Refused(ENOTSOCK);
  if (sys::Listen(m_link->fd, backlog) != 0) return Refused(errno);
  // A repeated Listen passes the new backlog to the system but does not start the notifications a
  // second time.
  if (m_link->role != Role::Listening) {
    m_link->role = Role::Listening;
    detail::StartNotifications(*m_link);
  }
  return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength) {
  return AcceptConnection(connected, address, addressLength, false);
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) { return ReceiveBytes(buffer, length, flags, false); }

int CAsyncSocket::Send(const void* buffer, int length, int flags) { return SendBytes(buffer, length, flags, false); }

BOOL CAsyncSocket::AcceptConnection(CAsyncSocket& connected, sockaddr* address, int* addressLength, bool wait) {
  if (!m_link) return Refused(ENOTSOCK);
  // Arguments are checked before a connection is taken from the queue, so a bad call does not cost
  // the caller a pending peer.
  if (address && (!addressLength || *addressLength < static_cast<int>(sizeof(sockaddr_in)))) return Refused(EFAULT);
  if (connected.m_link) return Refused(EISCONN);
  Link& link = *m_link;
  for (;;) {
    sockaddr_storage peer{};
    int peerLength = 0;
    const sys::Socket fd = sys::Accept(link.fd, &peer, &peerLength);
    if (fd != sys::kNoSocket && !connectionend::Adopt(fd)) {
      // A connection that a stop could not reach is not kept: the peer sees it reset.
      detail::NoteCall(link);
      return Refused(EMFILE);
    }
    if (fd != sys::kNoSocket) {
      detail::NoteCall(link);
      connected.m_link = std::make_shared<Link>(&connected, fd, Role::Connected);
      detail::StartNotifications(*connected.m_link);
      if (address) {
        // Copies no more than both sides hold: with a 16-byte IPv4 address and a 32-byte area, 16
        // bytes are written and the length becomes 16.
        std::memcpy(address, &peer, static_cast<std::size_t>(std::min(peerLength, *addressLength)));
        *addressLength = peerLength;
      }
      return TRUE;
    }
    const int error = errno;
    // A connection that broke while it waited to be taken is skipped, as the next one may not.
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    if (wait && (error == EAGAIN || error == EWOULDBLOCK)) {
      if (detail::WaitReady(link, POLLIN, std::nullopt) < 0) {
        // The error is saved first, because NoteCall may make calls of its own that change errno.
        const int waitError = errno;
        detail::NoteCall(link);
        return Refused(waitError);
      }
      // Being ready is only a hint, since the pending connection can vanish before it is taken;
      // hence the call is tried again rather than assumed to succeed.
      continue;
    }
    detail::NoteCall(link);
    return Refused(error);
  }
}

int CAsyncSocket::ReceiveBytes(void* buffer, int length, int flags, bool wait) {
  if (!m_link) return Failed(ENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Failed(EINVAL);
  Link& link = *m_link;
  for (;;) {
    const long n = sys::Receive(link.fd, buffer, static_cast<std::size_t>(length), flags);
    // Zero counts as success here: it is how the end of the peer's data reaches the caller.
    if (n >= 0) {
      detail::NoteCall(link);
      return static_cast<int>(n);
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (wait && (error == EAGAIN || error == EWOULDBLOCK)) {
      if (detail::WaitReady(link, POLLIN, std::nullopt) >= 0) continue;
      const int waitError = errno;
      detail::NoteCall(link);
      return Failed(waitError);
    }
    detail::NoteCall(link);
    return Failed(error);
  }
}

int CAsyncSocket::SendBytes(const void* buffer, int length, int flags, bool wait) {
  if (!m_link) return Failed(ENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Failed(EINVAL);
  // With empty requests answered here, a zero from the system further down can only mean that
  // nothing was taken.
  if (length == 0) return 0;
  Link& link = *m_link;
  if (wait) {
    thread_local std::vector<detail::Delivery> one(1);
    // The one-element vector is kept per thread to avoid an allocation for each send, so what the
    // last send left in it must be cleared.
    one[0] = detail::Delivery{};
    one[0].link = &link;
    detail::Deliver(one, static_cast<const char*>(buffer), static_cast<std::size_t>(length), flags, false);
    return one[0].result < 0 ? Failed(one[0].error) : one[0].result;
  }
  for (;;) {
    const long n = sys::Send(link.fd, buffer, static_cast<std::size_t>(length), flags);
    if (n >= 0) {
      // Counts what the system took, not what was asked for: if 600 of 1000 bytes fit, 600 is
      // added and returned, and the caller must send the other 400.
      link.handed += static_cast<std::uint64_t>(n);
      return n > 0 ? static_cast<int>(n) : Failed(EAGAIN);
    }
    if (errno != EINTR) return Failed(errno);
  }
}

void CAsyncSocket::Close() {
  if (!m_link) return;
  // Emptying the member first makes the object count as closed at once, and a second Close does
  // nothing. The local pointer keeps the Link alive through the steps below. The notifier goes
  // before the descriptor is closed, so that it never watches a number the system may already have
  // given to another socket.
  std::shared_ptr<Link> link = std::move(m_link);
  link->owner = nullptr;
  link->notifier.reset();
  connectionend::Close(link->fd);
  link->fd = sys::kNoSocket;
}

namespace {

BOOL AddressText(const sockaddr_in& address, CString& text, UINT& port) {
  char buffer[INET_ADDRSTRLEN] = {};
  // On failure the caller's text and port are left as they were.
  if (address.sin_family != AF_INET || !::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer))
    return Refused(EAFNOSUPPORT);
  text = QString::fromLatin1(buffer);
  port = ntohs(address.sin_port);
  return TRUE;
}

using NameCall = int (*)(sys::Socket, sockaddr*, int*);

// Both name queries share these checks and differ only in the system call passed in.
BOOL GetName(const Link* link, NameCall call, sockaddr* address, int* addressLength) {
  if (!link) return Refused(ENOTSOCK);
  if (!address || !addressLength || *addressLength < 0) return Refused(EFAULT);
  if (call(link->fd, address, addressLength) != 0) return Refused(errno);
  return TRUE;
}

}  // namespace

BOOL CAsyncSocket::GetPeerName(sockaddr* address, int* addressLength) const {
  return GetName(m_link.get(), sys::PeerName, address, addressLength);
}

BOOL CAsyncSocket::GetSockName(sockaddr* address, int* addressLength) const {
  return GetName(m_link.get(), sys::SockName, address, addressLength);
}

BOOL CAsyncSocket::GetPeerName(CString& address, UINT& port) const {
  sockaddr_in peer{};
  int length = sizeof peer;
  // The inner call has already recorded the error, so FALSE is passed on without setting it again.
  if (!GetPeerName(reinterpret_cast<sockaddr*>(&peer), &length)) return FALSE;
  return AddressText(peer, address, port);
}

BOOL CAsyncSocket::GetSockName(CString& address, UINT& port) const {
  sockaddr_in local{};
  int length = sizeof local;
  if (!GetSockName(reinterpret_cast<sockaddr*>(&local), &length)) return FALSE;
  return AddressText(local, address, port);
}

std::uint64_t CAsyncSocket::AcknowledgedBytes() const {
  if (!m_link) return 0;
  // A figure kept at a reset takes precedence over the current one, though Acknowledged is called
  // in either case because it is an argument.
  return m_link->acknowledgedAtReset.value_or(detail::Acknowledged(*m_link));
}

winsock::SOCKET CAsyncSocket::GetSocketHandle() const { return m_link ? m_link->fd : winsock::INVALID_SOCKET; }

int CAsyncSocket::GetLastError() { return t_lastError; }

// Unlike Failed, this leaves errno alone.
void CAsyncSocket::NoteError(int error) { t_lastError = error; }

void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnClose(int) {}
