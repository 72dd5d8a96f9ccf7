#include "platform/UiWait.h"

#include "platform/NotificationHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <optional>
#include <thread>

namespace ui {

namespace {

// A close request of the window system (the close box) is input too: it is refused while
// the thread waits, as the handler that waits could not go on once the dialog had ended.
class CloseRequestFilter final : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && event->spontaneous()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

void LetWindowsTakeTheirTurn() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  CloseRequestFilter filter;
  app->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
  app->removeEventFilter(&filter);
}

// True on the thread of the application object, the only one with windows and socket
// notifications to look after.
bool OnApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

int WaitAlive(WaitClock::time_point deadline, const std::function<int(std::chrono::microseconds)>& look) {
  // Elsewhere (a worker thread, or a program without an application object) the wait is a
  // plain bounded one: that thread has no windows, and the notifications belong to the other.
  const bool alive = OnApplicationThread();
  std::optional<asyncsocket::NotificationHold> hold;
  if (alive) hold.emplace();
  for (;;) {
    if (alive) LetWindowsTakeTheirTurn();
    const auto left = std::max(deadline - WaitClock::now(), WaitClock::duration::zero());
    const auto slice =
        std::min<std::chrono::microseconds>(kAliveSlice, std::chrono::ceil<std::chrono::microseconds>(left));
    if (look) {
      if (const int result = look(slice); result != 0) return result;
    } else {
      std::this_thread::sleep_for(slice);
    }
    if (WaitClock::now() >= deadline) return 0;
  }
}

}  // namespace ui
