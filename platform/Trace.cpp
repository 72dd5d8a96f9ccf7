#include "platform/Trace.h"

#include <QDateTime>
#include <QString>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace trace {

namespace {

std::atomic<int>& State() {
  // -1: not decided yet; then 0 or 1.
  static std::atomic<int> state {-1};
  return state;
}

}  // namespace

bool Enabled() {
  int state = State().load();
  if (state < 0) {
    const char* value = std::getenv("KELVANE_TRACE");
    int fromEnvironment = value && std::strcmp(value, "1") == 0 ? 1 : 0;
    State().compare_exchange_strong(state, fromEnvironment);
    state = State().load();
  }
  return state == 1;
}

void SetEnabled(bool on) { State().store(on ? 1 : 0); }

void Bytes(const char* what, winsock::SOCKET s, bool sent, std::span<const std::uint8_t> bytes,
           std::size_t maskedBytes) {
  if (!Enabled()) return;
  sockaddr_in peer {};
  socklen_t length = sizeof peer;
  char address[INET_ADDRSTRLEN] = "?";
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
    ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  QString hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) hex += u' ';
    hex += i < maskedBytes ? QStringLiteral("**") : QString::asprintf("%02x", bytes[i]);
  }
  const QString line = QStringLiteral("%1 %2 %3 %4 %5\n")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                                QString::fromLatin1(what), QString::fromLatin1(address),
                                sent ? QStringLiteral("sent") : QStringLiteral("received"), hex);
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fputs(line.toUtf8().constData(), stderr);
  std::fflush(stderr);
}

}  // namespace trace
