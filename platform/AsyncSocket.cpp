#include "platform/AsyncSocket.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace asyncsocket::detail {

enum class Role { Bound, Listening, Connected };

// One open socket. The owning CAsyncSocket holds it; the delivery queue refers to it weakly,
// and a running handler keeps it alive, so that the owner may close or delete itself inside
// its own handler.
struct Link : std::enable_shared_from_this<Link> {
  Link(CAsyncSocket* owner, int fd, Role role);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  CAsyncSocket* owner;  // null once the socket has been closed
  int fd;
  Role role;
  // Watches for readability from Listen or Accept on. Enabled exactly while the socket is
  // armed: no notification queued or running, none paused, and no OnClose delivered yet.
  std::unique_ptr<QSocketNotifier> notifier;
  bool queued = false;           // an entry waits in the delivery queue
  bool inHandler = false;        // its OnAccept / OnReceive handler runs
  bool calledInHandler = false;  // that handler has called Accept / Receive
  bool pausedUntilCall = false;  // a handler did not call Accept / Receive; resume when it is
  bool closeDelivered = false;   // OnClose has been delivered; nothing follows
  std::uint64_t handed = 0;      // bytes handed to the connection since it opened
  // What the peer had acknowledged when the connection was reset; the system's counts of a
  // reset connection no longer tell.
  std::optional<std::uint64_t> acknowledgedAtReset;
};

}  // namespace asyncsocket::detail

using asyncsocket::detail::Link;
using asyncsocket::detail::Role;

namespace {

// How often a blocking call that waits lets the windows repaint.
constexpr std::chrono::milliseconds kPaintInterval{20};
// How long one turn of the event loop delivers notifications at most.
constexpr std::chrono::milliseconds kDeliveryTurn{10};
constexpr std::chrono::milliseconds kDefaultSendStallLimit{30000};

thread_local int t_lastError = 0;

bool g_initFailure = false;
bool g_started = false;
std::optional<std::chrono::milliseconds> g_sendStallLimit;

std::chrono::milliseconds SendStallLimit() {
  return g_sendStallLimit.value_or(kDefaultSendStallLimit);
}

int Failed(int error) {
  t_lastError = error;
  errno = error;
  return -1;
}

BOOL Refused(int error) {
  Failed(error);
  return FALSE;
}

// Every open socket, for the waits of blocking calls. Never destroyed: a program-wide socket
// may be closed by its destructor after every other static has gone.
std::vector<Link*>& Links() {
  static auto* links = new std::vector<Link*>;
  return *links;
}

// Notifications that are due, oldest first. Never destroyed, like the list of sockets.
std::deque<std::weak_ptr<Link>>& DeliveryQueue() {
  static auto* queue = new std::deque<std::weak_ptr<Link>>;
  return *queue;
}

int g_waitDepth = 0;  // waits that hold notifications (blocking calls and NotificationHold)
Clock::time_point g_lastPaint;

const QEvent::Type kDeliverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void DeliverNext();

// Receives one posted event per notification to deliver, so that every event loop of the
// thread, nested modal loops included, delivers them between its other events.
class Dispatcher final : public QObject {
public:
  static Dispatcher* Instance() {
    static QPointer<Dispatcher> instance;
    if (!instance) {
      instance = new Dispatcher;
      // Goes with the application object, never outlives it.
      if (QCoreApplication* app = QCoreApplication::instance();
          app && app->thread() == instance->thread())
        instance->setParent(app);
    }
    return instance;
  }

  // Makes sure that one delivery event is on its way.
  void Post() {
    if (m_posted) return;
    m_posted = true;
    QCoreApplication::postEvent(this, new QEvent(kDeliverEvent));
  }

  bool event(QEvent* e) override {
    if (e->type() != kDeliverEvent) return QObject::event(e);
    m_posted = false;
    DeliverNext();
    return true;
  }

private:
  bool m_posted = false;
};

void Arm(Link& link) {
  if (link.owner && link.notifier && !link.queued && !link.inHandler && !link.pausedUntilCall &&
      !link.closeDelivered)
    link.notifier->setEnabled(true);
}

// The socket has become ready: stop watching it and queue its notification.
void Hold(Link& link) {
  if (link.notifier) link.notifier->setEnabled(false);
  if (!link.owner || link.queued || link.inHandler || link.closeDelivered) return;
  link.queued = true;
  DeliveryQueue().push_back(link.weak_from_this());
  Dispatcher::Instance()->Post();
}

void StartNotifications(Link& link) {
  Dispatcher::Instance();
  link.notifier = std::make_unique<QSocketNotifier>(link.fd, QSocketNotifier::Read);
  link.notifier->setEnabled(false);
  QObject::connect(link.notifier.get(), &QSocketNotifier::activated, link.notifier.get(),
                   [p = &link] { Hold(*p); });
  Arm(link);
}

// Accept or Receive was called on the socket: a handler that calls it gets a further
// notification when more is waiting; a paused socket is watched again.
void NoteCall(Link& link) {
  if (link.inHandler) {
    link.calledInHandler = true;
  } else if (link.pausedUntilCall) {
    link.pausedUntilCall = false;
    Arm(link);
  }
}

enum class Kind { Accept, Receive, Close };

void RunHandler(const std::shared_ptr<Link>& keep, Kind kind, int error) {
  Link& link = *keep;
  CAsyncSocket* owner = link.owner;
  if (kind == Kind::Close) {
    link.closeDelivered = true;
    if (link.notifier) link.notifier->setEnabled(false);
    owner->OnClose(error);
    return;
  }
  link.inHandler = true;
  link.calledInHandler = false;
  if (kind == Kind::Accept)
    owner->OnAccept(error);
  else
    owner->OnReceive(error);
  if (!link.owner) return;  // closed or deleted by its handler
  link.inHandler = false;
  if (link.calledInHandler)
    Arm(link);
  else
    link.pausedUntilCall = true;
}

// Delivers one notification from the queue; false when there was none. What the socket
// signalled may have gone since (a blocking call can have taken it), so it is checked again,
// without waiting, first.
bool DeliverOne() {
  auto& queue = DeliveryQueue();
  while (!queue.empty()) {
    std::shared_ptr<Link> link = queue.front().lock();
    queue.pop_front();
    if (!link || !link->owner) continue;
    link->queued = false;
    // A handler that runs a modal loop of its own has that loop deliver the others.
    if (!queue.empty()) Dispatcher::Instance()->Post();

    if (link->role == Role::Listening) {
      pollfd p{link->fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)))
        RunHandler(link, Kind::Accept, 0);
      else
        Arm(*link);
    } else if (link->role == Role::Connected) {
      char byte;
      const ssize_t n = ::recv(link->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      const int error = errno;
      if (n > 0)
        RunHandler(link, Kind::Receive, 0);
      else if (n == 0)
        RunHandler(link, Kind::Close, 0);
      else if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        Arm(*link);
      else
        RunHandler(link, Kind::Close, error);
    }
    return true;
  }
  return false;
}

// Queues the notifications of the watched sockets that are ready now, without waiting.
void CollectReady() {
  std::vector<pollfd> fds;
  std::vector<Link*> watched;
  for (Link* link : Links()) {
    if (link->notifier && link->notifier->isEnabled()) {
      fds.push_back(pollfd{link->fd, POLLIN, 0});
      watched.push_back(link);
    }
  }
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents) Hold(*watched[i]);
}

// Delivers notifications one after the other for a short while, then lets the event loop
// handle input and paint before the next turn: a socket that is always ready (a target that
// sends without pause) gets many notifications per turn, not one per repaint.
void DeliverNext() {
  if (g_waitDepth > 0) return;  // delivered when the wait is over
  const Clock::time_point start = Clock::now();
  do {
    if (DeliveryQueue().empty()) CollectReady();
    if (!DeliverOne()) break;
  } while (g_waitDepth == 0 && Clock::now() - start < kDeliveryTurn);
  if (!DeliveryQueue().empty()) Dispatcher::Instance()->Post();
}

void FlushPaints() {
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Waits at most one paint interval, and no later than `until`, for any of `own` to become
// ready for its events (a descriptor below 0 is passed over). Meanwhile windows are repainted
// and nothing else runs; the other sockets that become ready are held in the delivery queue in
// the order in which they do; `reading` (may be null) is not held, as the call takes what it
// signals. Returns how many of `own` are ready (their revents set), 0 when none is, -1 when the
// wait fails.
int WaitSlice(std::vector<pollfd>& own, const Link* reading, Clock::time_point until) {
  const asyncsocket::NotificationHold hold;

  std::vector<pollfd> fds = own;
  std::vector<Link*> watched;
  for (Link* other : Links()) {
    if (other == reading) continue;
    if (other->notifier && other->notifier->isEnabled()) {
      fds.push_back(pollfd{other->fd, POLLIN, 0});
      watched.push_back(other);
    }
  }

  Clock::time_point now = Clock::now();
  if (now - g_lastPaint >= kPaintInterval) {
    FlushPaints();
    g_lastPaint = now = Clock::now();
  }
  auto slice = kPaintInterval;
  if (until > now)
    slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(until - now));
  else
    slice = std::chrono::milliseconds::zero();

  int n;
  do {
    n = ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  const std::size_t ownCount = own.size();
  for (std::size_t i = ownCount; i < fds.size(); ++i)
    if (fds[i].revents) Hold(*watched[i - ownCount]);
  int ready = 0;
  for (std::size_t i = 0; i < ownCount; ++i) {
    own[i].revents = fds[i].revents;
    if (own[i].revents) ++ready;
  }
  return ready;
}

// Waits until `self` is ready for `events` (POLLIN or POLLOUT), or until `deadline`.
// Returns the poll result events of `self`, 0 when the deadline has passed, -1 when the
// wait fails.
int WaitReady(Link& self, short events, std::optional<Clock::time_point> deadline) {
  std::vector<pollfd> own{pollfd{self.fd, events, 0}};
  for (;;) {
    const Clock::time_point until = deadline.value_or(Clock::time_point::max());
    if (deadline && Clock::now() >= *deadline) return 0;
    const int n = WaitSlice(own, (events & POLLIN) ? &self : nullptr, until);
    if (n < 0) return -1;
    if (n > 0) return own[0].revents;
  }
}

// Bytes handed to the connection that its peer has not acknowledged yet; 0 when that cannot
// be told.
std::uint64_t Unacknowledged(const Link& link) {
  int queued = 0;
  if (::ioctl(link.fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return std::min(static_cast<std::uint64_t>(queued), link.handed);
}

// The error that ended the connection, or 0 while it is established (also when the peer has
// closed its sending side only). A connection that the peer reset drops what it queued, so
// nothing waits for the peer any more, yet the peer did not take it.
int Ended(const Link& link) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(link.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
  if (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT) return 0;
  int error = 0;
  length = sizeof error;
  ::getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error != 0 ? error : ECONNRESET;
}

// Ends the connection with a reset, keeping the descriptor: the peer sees the connection
// broken, never an orderly end, and later sends fail at once.
void ResetConnection(Link& link) {
  if (!link.acknowledgedAtReset) link.acknowledgedAtReset = link.handed - Unacknowledged(link);
  const linger abort{1, 0};
  ::setsockopt(link.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(link.fd, &unspecified, sizeof unspecified);
}

// One connection of a send to several at once.
struct Delivery {
  Link* link = nullptr;
  std::size_t done = 0;      // bytes of the buffer handed over
  bool finished = false;
  int result = 0;            // the length, or -1
  int error = 0;
  // The stall clock: the acknowledged count last seen changed, and since when; when it is
  // looked at next.
  bool waited = false;
  bool clocked = false;
  std::uint64_t acknowledged = 0;
  Clock::time_point since;
  Clock::time_point checkAt;
};

void Finish(Delivery& d, int result, int error) {
  d.finished = true;
  d.result = result;
  d.error = error;
}

// Hands `length` bytes to every connection at once, and with `untilAcknowledged` waits
// further until each peer has acknowledged everything sent on it. A connection whose peer
// acknowledges nothing for the stall limit, while bytes wait for it, fails with ETIMEDOUT;
// any connection that fails is reset. The clocks of all connections run side by side.
void Deliver(std::vector<Delivery>& all, const char* buffer, std::size_t length, int flags,
             bool untilAcknowledged) {
  thread_local std::vector<pollfd> own;
  thread_local std::vector<Delivery*> waiting;
  for (;;) {
    own.clear();
    waiting.clear();
    const Clock::time_point now = Clock::now();
    for (Delivery& d : all) {
      if (d.finished) continue;
      Link& link = *d.link;
      while (d.done < length) {
        const ssize_t n = ::send(link.fd, buffer + d.done, length - d.done, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          d.done += static_cast<std::size_t>(n);
          link.handed += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          ResetConnection(link);
          Finish(d, -1, errno);
        }
        break;
      }
      if (d.finished) continue;
      if (d.done == length && !untilAcknowledged) {
        Finish(d, static_cast<int>(length), 0);
        continue;
      }
      if (d.done == length) {
        if (const int error = Ended(link); error != 0) {
          ResetConnection(link);
          Finish(d, -1, error);
          continue;
        }
      }
      // Waits for this connection. It is stalled when its peer has acknowledged nothing new
      // for the limit; that is looked at every eighth of the limit (and whenever the wait is
      // for acknowledgement), not at every wait for room, which comes every few chunks.
      if (!d.waited) {
        d.waited = true;
        d.checkAt = now + SendStallLimit() / 8;
      }
      if (d.done == length || now >= d.checkAt) {
        const std::uint64_t unacknowledged = Unacknowledged(link);
        if (d.done == length && unacknowledged == 0) {
          Finish(d, static_cast<int>(length), 0);
          continue;
        }
        const std::uint64_t acknowledged = link.handed - unacknowledged;
        if (!d.clocked || acknowledged != d.acknowledged) {
          d.clocked = true;
          d.acknowledged = acknowledged;
          d.since = now;
        } else if (now - d.since >= SendStallLimit()) {
          ResetConnection(link);
          Finish(d, -1, ETIMEDOUT);
          continue;
        }
        d.checkAt = now + SendStallLimit() / 8;
      }
      own.push_back(pollfd{link.fd, static_cast<short>(d.done < length ? POLLOUT : 0), 0});
      waiting.push_back(&d);
    }
    if (waiting.empty()) return;
    if (WaitSlice(own, nullptr, Clock::now() + kPaintInterval) < 0) {
      const int error = errno;
      for (Delivery* d : waiting) Finish(*d, -1, error);
      return;
    }
  }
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

namespace asyncsocket::detail {

Link::Link(CAsyncSocket* owner_, int fd_, Role role_) : owner(owner_), fd(fd_), role(role_) {
  Links().push_back(this);
}

Link::~Link() {
  notifier.reset();
  if (fd >= 0) ::close(fd);
  auto& links = Links();
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
}

}  // namespace asyncsocket::detail

BOOL AfxSocketInit(winsock::WSADATA* data) {
  if (g_initFailure) return FALSE;
  if (!g_started) {
    // The calling thread becomes the one on which every notification is delivered.
    Dispatcher::Instance();
    g_started = true;
  }
  if (data) {
    *data = winsock::WSADATA{};
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(2, 2);
    std::strncpy(data->szDescription, "POSIX sockets", sizeof data->szDescription - 1);
    std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
  }
  return TRUE;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() { CAsyncSocket::Close(); }

BOOL CAsyncSocket::Create(UINT port, int type, const char* address) {
  if (m_link) return Refused(EISCONN);
  if (type != SOCK_STREAM) return Refused(ESOCKTNOSUPPORT);
  if (port > 0xFFFF) return Refused(EINVAL);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return Refused(errno);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  int error = 0;
  const int one = 1;
  if (!ParseAddress(address, &local.sin_addr))
    error = EINVAL;
  else if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    error = errno;
  else if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    error = errno;
  if (error != 0) {
    ::close(fd);
    return Refused(error);
  }
  m_link = std::make_shared<Link>(this, fd, Role::Bound);
  return TRUE;
}

BOOL CAsyncSocket::Create(UINT port, int type, const CString& address) {
  return Create(port, type, address.toLatin1().constData());
}

BOOL CAsyncSocket::Listen(int backlog) {
  if (!m_link) return Refused(ENOTSOCK);
  if (::listen(m_link->fd, backlog) != 0) return Refused(errno);
  if (m_link->role != Role::Listening) {
    m_link->role = Role::Listening;
    StartNotifications(*m_link);
  }
  return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength) {
  return AcceptConnection(connected, address, addressLength, false);
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) {
  return ReceiveBytes(buffer, length, flags, false);
}

int CAsyncSocket::Send(const void* buffer, int length, int flags) {
  return SendBytes(buffer, length, flags, false);
}

BOOL CAsyncSocket::AcceptConnection(CAsyncSocket& connected, sockaddr* address,
                                    int* addressLength, bool wait) {
  if (!m_link) return Refused(ENOTSOCK);
  if (address && (!addressLength || *addressLength < static_cast<int>(sizeof(sockaddr_in))))
    return Refused(EFAULT);
  if (connected.m_link) return Refused(EISCONN);
  Link& link = *m_link;
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(link.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      NoteCall(link);
      connected.m_link = std::make_shared<Link>(&connected, fd, Role::Connected);
      StartNotifications(*connected.m_link);
      if (address) {
        std::memcpy(address, &peer, std::min<std::size_t>(peerLength, *addressLength));
        *addressLength = static_cast<int>(peerLength);
      }
      return TRUE;
    }
    const int error = errno;
    // A connection that broke while it waited to be taken is skipped, as the next one may not.
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    if (wait && (error == EAGAIN || error == EWOULDBLOCK)) {
      if (WaitReady(link, POLLIN, std::nullopt) < 0) {
        const int waitError = errno;
        NoteCall(link);
        return Refused(waitError);
      }
      continue;
    }
    NoteCall(link);
    return Refused(error);
  }
}

int CAsyncSocket::ReceiveBytes(void* buffer, int length, int flags, bool wait) {
  if (!m_link) return Failed(ENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Failed(EINVAL);
  Link& link = *m_link;
  for (;;) {
    const ssize_t n = ::recv(link.fd, buffer, static_cast<std::size_t>(length), flags);
    if (n >= 0) {
      NoteCall(link);
      return static_cast<int>(n);
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (wait && (error == EAGAIN || error == EWOULDBLOCK)) {
      if (WaitReady(link, POLLIN, std::nullopt) >= 0) continue;
      const int waitError = errno;
      NoteCall(link);
      return Failed(waitError);
    }
    NoteCall(link);
    return Failed(error);
  }
}

int CAsyncSocket::SendBytes(const void* buffer, int length, int flags, bool wait) {
  if (!m_link) return Failed(ENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return Failed(EINVAL);
  if (length == 0) return 0;
  Link& link = *m_link;
  if (wait) {
    thread_local std::vector<Delivery> one(1);
    one[0] = Delivery{};
    one[0].link = &link;
    Deliver(one, static_cast<const char*>(buffer), static_cast<std::size_t>(length), flags, false);
    return one[0].result < 0 ? Failed(one[0].error) : one[0].result;
  }
  for (;;) {
    const ssize_t n = ::send(link.fd, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
    if (n >= 0) {
      link.handed += static_cast<std::uint64_t>(n);
      return n > 0 ? static_cast<int>(n) : Failed(EAGAIN);
    }
    if (errno != EINTR) return Failed(errno);
  }
}

void CAsyncSocket::Close() {
  if (!m_link) return;
  std::shared_ptr<Link> link = std::move(m_link);
  link->owner = nullptr;
  link->notifier.reset();
  ::close(link->fd);
  link->fd = -1;
}

namespace {

BOOL AddressText(const sockaddr_in& address, CString& text, UINT& port) {
  char buffer[INET_ADDRSTRLEN] = {};
  if (address.sin_family != AF_INET || !::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer))
    return Refused(EAFNOSUPPORT);
  text = QString::fromLatin1(buffer);
  port = ntohs(address.sin_port);
  return TRUE;
}

using NameCall = int (*)(int, sockaddr*, socklen_t*);

BOOL GetName(const Link* link, NameCall call, sockaddr* address, int* addressLength) {
  if (!link) return Refused(ENOTSOCK);
  if (!address || !addressLength || *addressLength < 0) return Refused(EFAULT);
  socklen_t length = static_cast<socklen_t>(*addressLength);
  if (call(link->fd, address, &length) != 0) return Refused(errno);
  *addressLength = static_cast<int>(length);
  return TRUE;
}

}  // namespace

BOOL CAsyncSocket::GetPeerName(sockaddr* address, int* addressLength) const {
  return GetName(m_link.get(), ::getpeername, address, addressLength);
}

BOOL CAsyncSocket::GetSockName(sockaddr* address, int* addressLength) const {
  return GetName(m_link.get(), ::getsockname, address, addressLength);
}

BOOL CAsyncSocket::GetPeerName(CString& address, UINT& port) const {
  sockaddr_in peer{};
  int length = sizeof peer;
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
  return m_link->acknowledgedAtReset.value_or(m_link->handed - Unacknowledged(*m_link));
}

winsock::SOCKET CAsyncSocket::GetSocketHandle() const {
  return m_link ? m_link->fd : winsock::INVALID_SOCKET;
}

int CAsyncSocket::GetLastError() { return t_lastError; }

void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnClose(int) {}

BOOL CSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength) {
  return AcceptConnection(connected, address, addressLength, true);
}

int CSocket::Receive(void* buffer, int length, int flags) {
  return ReceiveBytes(buffer, length, flags, true);
}

int CSocket::Send(const void* buffer, int length, int flags) {
  return SendBytes(buffer, length, flags, true);
}

void CSocket::DeliverToEach(std::span<CSocket* const> sockets, const void* buffer, int length,
                            std::span<int> results, bool untilAcknowledged) {
  thread_local std::vector<Delivery> all;
  thread_local std::vector<std::size_t> index;  // of each delivery in `sockets`
  all.clear();
  index.clear();
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    Link* link = sockets[i] ? sockets[i]->LinkOf() : nullptr;
    if (!link || length < 0 || (!buffer && length > 0)) {
      results[i] = -1;
      continue;
    }
    all.emplace_back().link = link;
    index.push_back(i);
  }
  Deliver(all, static_cast<const char*>(buffer), static_cast<std::size_t>(std::max(length, 0)), 0,
          untilAcknowledged);
  for (std::size_t k = 0; k < all.size(); ++k) {
    results[index[k]] = untilAcknowledged && all[k].result >= 0 ? 0 : all[k].result;
    if (all[k].result < 0) t_lastError = all[k].error;
  }
}

void CSocket::SendToEach(std::span<CSocket* const> sockets, const void* buffer, int length,
                         std::span<int> results) {
  DeliverToEach(sockets, buffer, length, results, false);
}

void CSocket::WaitAcknowledged(std::span<CSocket* const> sockets, std::span<int> results) {
  DeliverToEach(sockets, nullptr, 0, results, true);
}

namespace asyncsocket {

NotificationHold::NotificationHold() { ++g_waitDepth; }

NotificationHold::~NotificationHold() {
  if (--g_waitDepth == 0 && !DeliveryQueue().empty()) Dispatcher::Instance()->Post();
}

}  // namespace asyncsocket

namespace asyncsocket::testing {

void SetInitFailure(bool fail) { g_initFailure = fail; }

void SetSendStallLimit(std::optional<std::chrono::milliseconds> limit) { g_sendStallLimit = limit; }

}  // namespace asyncsocket::testing
