#include "PcsConnect.h"

#include "Interrupt.h"
#include "OpenFiles.h"
#include "OptionChecks.h"

#include "batch/PcsLink.h"

#include "platform/SocketError.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace cli {

namespace {

// Waits up to `milliseconds` for the connection attempt on `s`: nullopt while it goes on,
// otherwise 0 when connected or the attempt's error (a Windows Sockets code). A failed attempt
// shows in the exception set on both systems, its error in SO_ERROR.
std::optional<int> WaitForAttempt(winsock::SOCKET s, int milliseconds) {
  winsock::fd_set writable;
  winsock::fd_set failed;
  winsock::FD_ZERO(&writable);
  winsock::FD_ZERO(&failed);
  winsock::FD_SET(s, &writable);
  winsock::FD_SET(s, &failed);
  const timeval wait{milliseconds / 1000, milliseconds % 1000 * 1000};
  const int ready = winsock::select(0, nullptr, &writable, &failed, &wait);
  if (ready == 0) return std::nullopt;
  if (ready < 0) return winsock::WSAGetLastError();
  if (!winsock::FD_ISSET(s, &failed)) return 0;
  int error = 0;
  int size = sizeof error;
  if (winsock::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    return winsock::WSAGetLastError();
  return error != 0 ? error : winsock::WSAENOTCONN;
}

}  // namespace

PcsConnection ConnectPcs(const QString& address, std::uint16_t port) {
  PcsConnection c;
  const std::optional<std::uint32_t> parsed = ParseDottedAddress(address.toStdString());
  if (!parsed) {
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
  const winsock::SOCKADDR_IN target = pcs::PcsAddress(*parsed, port);
  int error = 0;
  bool timedOut = false;
  if (winsock::connect(s, reinterpret_cast<const winsock::SOCKADDR*>(&target), sizeof target) != 0)
    error = winsock::WSAGetLastError();
  if (error == winsock::WSAEWOULDBLOCK) {
    // The stop signals are taken by a thread of their own, so no signal cuts the wait short:
    // it looks for a stop request between slices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(pcs::kConnectWaitSeconds);
    std::optional<int> settled;
    while (!settled && !interrupt::Requested() && std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      settled = WaitForAttempt(s, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50)));
    }
    if (!settled && interrupt::Requested()) {
      winsock::closesocket(s);
      c.failure = QStringLiteral("stopped while connecting");
      c.stopped = true;
      return c;
    }
    timedOut = !settled;
    error = settled.value_or(0);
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
    case winsock::WSAECONNREFUSED: return QStringLiteral("connection refused");
    case winsock::WSAEHOSTUNREACH:
    case winsock::WSAENETUNREACH: return QStringLiteral("no route to host");
    default: return winsock::ErrorText(error).toLower();
  }
}

}  // namespace cli
