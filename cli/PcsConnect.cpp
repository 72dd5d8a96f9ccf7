#include "PcsConnect.h"

#include "Interrupt.h"
#include "OpenFiles.h"

#include "batch/PcsLink.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace cli {

PcsConnection ConnectPcs(const QString& address, std::uint16_t port) {
  PcsConnection c;
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1) {
    c.failure = QStringLiteral("not an IPv4 address");
    return c;
  }
  const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == winsock::INVALID_SOCKET) {
    // Out of descriptors is this program's limit, not the PCS's fault: it is named so.
    c.noDescriptor = winsock::WSAGetLastError() == winsock::WSAEMFILE;
    c.failure = c.noDescriptor
                    ? QStringLiteral("no open file left for its connection (the limit is %1)").arg(OpenFileLimit())
                    : QStringLiteral("Failed to create monitoring socket!");
    return c;
  }
  // The dialog's wait takes a refused connect for a time-out; here each cause is told apart.
  unsigned long nonBlocking = 1;
  winsock::ioctlsocket(s, winsock::FIONBIO, &nonBlocking);
  const winsock::SOCKADDR_IN target = pcs::PcsAddress(ntohl(parsed.s_addr), port);
  int error = 0;
  bool timedOut = false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd connecting{s, POLLOUT, 0};
      // The stop signals are taken by a thread of their own, so no signal cuts the wait short:
      // it looks for a stop request between slices.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(pcs::kConnectWaitSeconds);
      int ready = 0;
      while (ready == 0 && !interrupt::Requested() && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(&connecting, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50)));
        if (ready < 0 && errno == EINTR) ready = 0;
      }
      if (ready == 0 && interrupt::Requested()) {
        winsock::closesocket(s);
        c.failure = QStringLiteral("stopped while connecting");
        c.stopped = true;
        return c;
      }
      socklen_t size = sizeof error;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      timedOut = ready == 0 && error == 0;
    }
  }
  if (error == 0 && !timedOut) {
    c.socket = s;
    return c;
  }
  winsock::closesocket(s);
  c.failure = QStringLiteral("cannot connect: ") + ConnectFailureText(timedOut, error);
  return c;
}

QString ConnectFailureText(bool timedOut, int error) {
  if (timedOut) return QStringLiteral("no answer within %1 s").arg(pcs::kConnectWaitSeconds);
  switch (error) {
    case ECONNREFUSED: return QStringLiteral("connection refused");
    case EHOSTUNREACH:
    case ENETUNREACH: return QStringLiteral("no route to host");
    default: return QString::fromLocal8Bit(std::strerror(error)).toLower();
  }
}

}  // namespace cli
