/*
 * Closes the held socket at most once: Release and Close both leave INVALID_SOCKET behind, which
 * Close skips.
 */
#include "platform/SocketGuard.h"

#include <utility>

SocketGuard::~SocketGuard() { Close(); }

SocketGuard::SocketGuard(SocketGuard&& other) noexcept : m_socket(other.Release()) {}

SocketGuard& SocketGuard::operator=(SocketGuard&& other) noexcept {
  // Without this test, moving a guard onto itself would close its socket.
  if (this != &other) {
    Close();
    m_socket = other.Release();
  }
  return *this;
}

winsock::SOCKET SocketGuard::Release() { return std::exchange(m_socket, winsock::INVALID_SOCKET); }

void SocketGuard::Close() {
  if (m_socket == winsock::INVALID_SOCKET) return;
  winsock::closesocket(m_socket);
  m_socket = winsock::INVALID_SOCKET;
}
