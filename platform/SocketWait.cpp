/*
 * Waits for a socket by handing ui::WaitAlive a select call bounded by the time it may block; a
 * connection attempt is started first and then uses the same wait.
 */
#include "platform/SocketWait.h"

namespace netwait {

int SelectAlive(winsock::SOCKET s, bool orWritable, ui::WaitClock::time_point deadline) {
  if (s == winsock::INVALID_SOCKET) return winsock::SOCKET_ERROR;
  return ui::WaitAlive(deadline, [s, orWritable](std::chrono::microseconds mayBlock) {
    // Built anew on each call, because select overwrites the set.
    winsock::fd_set set;
    winsock::FD_ZERO(&set);
    winsock::FD_SET(s, &set);
    timeval wait{};
    // For example, 1500000 microseconds become 1 s and 500000 microseconds.
    wait.tv_sec = static_cast<decltype(wait.tv_sec)>(mayBlock.count() / 1000000);
    wait.tv_usec = static_cast<decltype(wait.tv_usec)>(mayBlock.count() % 1000000);
    return winsock::select(0, &set, orWritable ? &set : nullptr, nullptr, &wait);
  });
}

int ConnectWithin(winsock::SOCKET s, const winsock::SOCKADDR_IN& target, ui::WaitClock::time_point deadline) {
  unsigned long nonBlocking = 1;
  // Has to come before connect, which could otherwise block past the deadline; the socket stays
  // non-blocking afterwards.
  winsock::ioctlsocket(s, winsock::FIONBIO, &nonBlocking);
  winsock::connect(s, reinterpret_cast<const winsock::SOCKADDR*>(&target), sizeof target);
  return SelectAlive(s, true, deadline);
}

}  // namespace netwait
