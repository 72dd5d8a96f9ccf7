/*
 * Keeps a socket handle and an open flag in step: Replace installs a socket as not yet open,
 * Established opens it, and closesocket runs only while the flag is set.
 */
#include "batch/PcsLink.h"

namespace pcs {

winsock::SOCKADDR_IN PcsAddress(DWORD address, unsigned short port) {
  winsock::SOCKADDR_IN target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(address);
  return target;
}

}  // namespace pcs

void PcsLink::Replace(winsock::SOCKET s) {
  if (m_open) winsock::closesocket(m_handle);
  m_open = false;
  m_handle = s;
  m_lastRead = 0;
}

void PcsLink::Established() {
  unsigned long nonBlocking = 0;
  winsock::ioctlsocket(m_handle, winsock::FIONBIO, &nonBlocking);
  const int noDelay = 1;
  winsock::setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  m_open = true;
}

void PcsLink::Close() {
  if (m_open) winsock::closesocket(m_handle);
  m_open = false;
  m_handle = winsock::INVALID_SOCKET;
}

std::uint16_t PcsLink::NextReadTransaction() {
  // Past 65535 the counter wraps to 0, the id of writes, so the next read takes 1.
  if (++m_lastRead == 0) m_lastRead = 1;
  return m_lastRead;
}
