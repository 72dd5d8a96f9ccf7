#pragma once
// Waiting on the user-interface thread while the windows stay alive.

#include <chrono>
#include <functional>

namespace ui {

using WaitClock = std::chrono::steady_clock;

// The longest that one look at what is awaited may block before the windows get their turn.
inline constexpr std::chrono::milliseconds kAliveSlice{20};

// Waits until `look` reports what it waits for, or until `deadline`. `look` is given the
// time for which it may block (at most kAliveSlice, and 0 once the deadline has come) and
// returns 0 to go on waiting; anything else ends the wait and is returned. It runs at once,
// then after each turn of the windows, and at least once even when the deadline has already
// passed. Returns 0 when the deadline came first. Without `look` the call is a pause until
// the deadline.
//
// Meanwhile the windows repaint and the window system's requests are answered, so that a
// desktop never takes the program for hung, but nothing else runs: keyboard and mouse input
// wait until the thread's loop runs again, a click on the close box is dropped, timers do
// not fire, and socket notifications are held until the wait is over (asyncsocket::
// NotificationHold).
//
// Called on any other thread than the application object's, or with no application object,
// it is a plain wait: the same looks at the same times, with nothing else done in between.
int WaitAlive(WaitClock::time_point deadline, const std::function<int(std::chrono::microseconds mayBlock)>& look = {});

}  // namespace ui
