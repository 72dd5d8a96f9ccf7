#include "PcsConnect.h"

#include "ConnectWait.h"
#include "Interrupt.h"
#include "OpenFiles.h"
#include "OptionChecks.h"

#include "batch/PcsLink.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace cli {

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
  int error = connectwait::Start(s, target);
  bool timedOut = false;
  if (error == connectwait::kUnderWay) {
    // The stop signals are taken by a thread of their own, so no signal cuts the wait short:
    // it looks for a stop request between slices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(pcs::kConnectWaitSeconds);
    std::optional<int> settled;
    while (!settled && !interrupt::Requested() && std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      settled = connectwait::Wait(s, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 50)));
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
  switch (connectwait::CauseOf(error)) {
    case connectwait::Cause::Refused: return QStringLiteral("connection refused");
    case connectwait::Cause::Unreachable: return QStringLiteral("no route to host");
    case connectwait::Cause::Other: break;
  }
  return connectwait::ErrorText(error).toLower();
}

}  // namespace cli
