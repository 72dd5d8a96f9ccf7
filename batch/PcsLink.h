#pragma once
// The PCS link: the TCP connection to the PCS on port 502 over which a batch writes its
// registers. One object owns the link's socket handle and knows whether it is open.

#include "platform/Winsock.h"

#include <cstdint>

namespace pcs {

inline constexpr unsigned short kPort = 502;
inline constexpr long kConnectWaitSeconds = 2;

// The address of the PCS at `address` (host order, as an IP-address control gives it) and
// `port` (502 but for kelvane-cli's --port).
winsock::SOCKADDR_IN PcsAddress(DWORD address, unsigned short port = kPort);

}  // namespace pcs

class PcsLink {
public:
  // The handle that the link holds: 0 before any socket was created, INVALID_SOCKET after a
  // creation failed or the link was closed, and otherwise the socket created last, which may
  // have been closed since (then the link is not open).
  winsock::SOCKET Handle() const { return m_handle; }

  // A new socket takes the place of the link at once, whatever comes of it; the connection
  // that it replaces is closed then, so that none is left behind.
  void Replace(winsock::SOCKET s);
  // The socket that took the place of the link is connected: it is switched to blocking
  // mode with every request sent at once (no delay), and the link is open.
  void Established();
  // True while the link holds a connection that was established and that nothing has closed
  // since. A closed handle, INVALID_SOCKET or 0 is no open link.
  bool IsOpen() const { return m_open; }
  // Closes the open link, if any, and leaves INVALID_SOCKET, so that nothing more is sent
  // on it and nothing that still arrives on it is read.
  void Close();
  // The transaction id of the next read on this link: 1, 2, ... counting up from each new
  // socket, and never 0, the id of every write.
  std::uint16_t NextReadTransaction();
  // The transaction id of the last read on this link; 0 before the first.
  std::uint16_t LastReadTransaction() const { return m_lastRead; }

  // The Modbus unit id of the requests sent on the link: 01, unless the PCS sits behind a
  // gateway that needs another.
  std::uint8_t Unit() const { return m_unit; }
  void SetUnit(std::uint8_t unit) { m_unit = unit; }

private:
  winsock::SOCKET m_handle = 0;
  std::uint16_t m_lastRead = 0;
  std::uint8_t m_unit = 1;
  bool m_open = false;
};
