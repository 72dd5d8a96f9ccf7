#pragma once
// Waits on one socket with the windows alive (ui::WaitAlive), and the timed connect that is
// built on it.

#include "platform/UiWait.h"
#include "platform/Winsock.h"

namespace netwait {

// Waits until select reports `s` ready, or until `deadline`. One descriptor set that holds
// only `s` is passed as the read set, and also as the write set when `orWritable`; there is
// no exception set. Like select: >0 ready, 0 when the deadline came first, <0 when the wait
// failed.
int SelectAlive(winsock::SOCKET s, bool orWritable, ui::WaitClock::time_point deadline);

// Switches `s` to non-blocking mode, starts a connect to `target` and waits until `deadline`
// for the socket to become ready, as SelectAlive(s, true, deadline) reports it. One set
// serves as both the read and the write set; a failed attempt shows only in the exception
// set, which is not watched, so it ends as a time-out (0). The socket is left non-blocking.
int ConnectWithin(winsock::SOCKET s, const winsock::SOCKADDR_IN& target, ui::WaitClock::time_point deadline);

}  // namespace netwait
