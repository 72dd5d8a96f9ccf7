#pragma once
// Holding socket notifications for a while.

namespace asyncsocket {

// While an object of this class lives, socket notifications that become due are held, as
// during a blocking call of CSocket; they are delivered, in order, once the last one is gone.
// For waits on the user-interface thread that let windows repaint but must not run handlers.
class NotificationHold {
public:
  NotificationHold();
  ~NotificationHold();
  NotificationHold(const NotificationHold&) = delete;
  NotificationHold& operator=(const NotificationHold&) = delete;
};

}  // namespace asyncsocket
