#pragma once
// One start-up of the sockets layer (WSAStartup) that is released again (WSACleanup) when
// the object goes, if it started. Move-only.

#include "platform/Winsock.h"

class NetworkStartup {
public:
  // Starts the layer at `versionRequested` (low byte major, high byte minor).
  explicit NetworkStartup(WORD versionRequested);
  ~NetworkStartup();
  NetworkStartup(NetworkStartup&& other) noexcept;
  NetworkStartup& operator=(NetworkStartup&& other) noexcept;
  NetworkStartup(const NetworkStartup&) = delete;
  NetworkStartup& operator=(const NetworkStartup&) = delete;

  // Whether this object holds a start-up (it started and has not been released or moved).
  bool Started() const { return m_started; }
  // WSAStartup's result: 0 when it started, else the Windows Sockets error code.
  int Error() const { return m_error; }
  // What WSAStartup reported (the version settled on, the highest supported); zeroed when
  // it did not start.
  const winsock::WSADATA& Data() const { return m_data; }
  // Keeps the start-up beyond this object: it will not be released here.
  void Release() { m_started = false; }

private:
  void Cleanup();

  bool m_started = false;
  int m_error = 0;
  winsock::WSADATA m_data{};
};
