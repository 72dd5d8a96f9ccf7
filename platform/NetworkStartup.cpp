/*
 * Pairs a successful WSAStartup with at most one WSACleanup: m_started alone decides whether
 * Cleanup calls it, and a move hands that flag over.
 */
#include "platform/NetworkStartup.h"

#include <utility>

NetworkStartup::NetworkStartup(WORD versionRequested) {
  m_error = winsock::WSAStartup(versionRequested, &m_data);
  m_started = m_error == 0;
  if (!m_started) m_data = winsock::WSADATA{};
}

NetworkStartup::~NetworkStartup() { Cleanup(); }

NetworkStartup::NetworkStartup(NetworkStartup&& other) noexcept
    : m_started(std::exchange(other.m_started, false)), m_error(other.m_error), m_data(other.m_data) {}

NetworkStartup& NetworkStartup::operator=(NetworkStartup&& other) noexcept {
  if (this != &other) {
    // The start-up held so far is given back first; overwriting m_started would lose it.
    Cleanup();
    m_started = std::exchange(other.m_started, false);
    m_error = other.m_error;
    m_data = other.m_data;
  }
  return *this;
}

void NetworkStartup::Cleanup() {
  if (m_started) winsock::WSACleanup();
  m_started = false;
}
