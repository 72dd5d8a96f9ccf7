#pragma once
// Owns one socket of the Windows Sockets calls and closes it (closesocket) when it goes, so
// that a handler needs no clean-up of its own on each way out. Move-only.

#include "platform/Winsock.h"

class SocketGuard {
public:
  SocketGuard() = default;
  explicit SocketGuard(winsock::SOCKET socket) : m_socket(socket) {}
  ~SocketGuard();
  SocketGuard(SocketGuard&& other) noexcept;
  SocketGuard& operator=(SocketGuard&& other) noexcept;
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

  // The socket, or INVALID_SOCKET when the guard holds none.
  winsock::SOCKET Get() const { return m_socket; }
  // Hands the socket over to the caller, who closes it from then on; the guard holds none.
  winsock::SOCKET Release();

private:
  void Close();

  winsock::SOCKET m_socket = winsock::INVALID_SOCKET;
};
