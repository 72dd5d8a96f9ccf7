/*
 * Opens a TCP connection to one PCS and returns either a connected socket, which the caller then
 * owns and must close, or INVALID_SOCKET with the reason in `failure`. A socket that fails to
 * connect in time is closed here.
 */
#include "PcsConnect.h"

#include "batch/PcsLink.h"
#include "platform/SocketWait.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace cli {

PcsConnection ConnectPcs(const QString& address) {
  PcsConnection c;
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1) {
    c.failure = QStringLiteral("not an IPv4 address");
    return c;
  }
  const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == winsock::INVALID_SOCKET) {
    c.failure = QStringLiteral("Failed to create monitoring socket!");
    return c;
  }
  const int ready = netwait::ConnectWithin(s, pcs::PcsAddress(ntohl(parsed.s_addr)),
                                           ui::WaitClock::now() + std::chrono::seconds(pcs::kConnectWaitSeconds));
  // A refused or unreachable connect makes the socket ready too: its error tells.
  int error = 0;
  socklen_t size = sizeof error;
  if (ready > 0 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
    c.socket = s;
    return c;
  }
  winsock::closesocket(s);
  c.failure = ready == 0
                  ? QStringLiteral("Waiting time out!")
                  : QStringLiteral("Failed to connect to PCS: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
  return c;
}

}  // namespace cli
