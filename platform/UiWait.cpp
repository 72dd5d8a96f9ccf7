#include "platform/UiWait.h"

#include "platform/NotificationHold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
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

}  // namespace

int WaitAlive(WaitClock::time_point deadline, const std::function<int(std::chrono::microseconds)>& look) {
  const asyncsocket::NotificationHold hold;
  for (;;) {
    LetWindowsTakeTheirTurn();
    const auto left = std::max(deadline - WaitClock::now(), WaitClock::duration::zero());
    const auto slice = std::min<std::chrono::microseconds>(
        kAliveSlice, std::chrono::ceil<std::chrono::microseconds>(left));
    if (look) {
      if (const int result = look(slice); result != 0) return result;
    } else {
      std::this_thread::sleep_for(slice);
    }
    if (WaitClock::now() >= deadline) return 0;
  }
}

}  // namespace ui
