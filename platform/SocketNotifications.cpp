#include "platform/SocketNotifications.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace asyncsocket::detail {

namespace {

// How long one turn of the event loop delivers notifications at most.
constexpr std::chrono::milliseconds kDeliveryTurn{10};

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
      if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == instance->thread())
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
  if (link.owner && link.notifier && !link.queued && !link.inHandler && !link.pausedUntilCall && !link.closeDelivered)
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

enum class Kind { Accept, Receive, Close };

void RunHandler(const std::shared_ptr<Link>& keep, Kind kind, int error) {
  Link& link = *keep;
  NotificationTarget* owner = link.owner;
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
      if (sys::Poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)))
        RunHandler(link, Kind::Accept, 0);
      else
        Arm(*link);
    } else if (link->role == Role::Connected) {
      char byte;
      const long n = sys::Receive(link->fd, &byte, 1, MSG_PEEK);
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
  if (fds.empty() || sys::Poll(fds.data(), fds.size(), 0) <= 0) return;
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

// Holds notifications for as long as one blocking wait lasts.
struct HeldWhileWaiting {
  HeldWhileWaiting() { BeginHold(); }
  ~HeldWhileWaiting() { EndHold(); }
};

}  // namespace

void StartDispatcher() { Dispatcher::Instance(); }

void BeginHold() { ++g_waitDepth; }

void EndHold() {
  if (--g_waitDepth == 0 && !DeliveryQueue().empty()) Dispatcher::Instance()->Post();
}

void StartNotifications(Link& link) {
  Dispatcher::Instance();
  link.notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(link.fd), QSocketNotifier::Read);
  link.notifier->setEnabled(false);
  QObject::connect(link.notifier.get(), &QSocketNotifier::activated, link.notifier.get(), [p = &link] { Hold(*p); });
  Arm(link);
}

void NoteCall(Link& link) {
  if (link.inHandler) {
    link.calledInHandler = true;
  } else if (link.pausedUntilCall) {
    link.pausedUntilCall = false;
    Arm(link);
  }
}

int WaitSlice(std::vector<pollfd>& own, const Link* reading, Clock::time_point until) {
  const HeldWhileWaiting hold;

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
    n = sys::Poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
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

}  // namespace asyncsocket::detail
