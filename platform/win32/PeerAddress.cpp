/*
 * Gives the IPv4 address of a socket's peer as text, or "?" when it cannot be had.
 */
#include "platform/PeerAddress.h"

#include <winsock2.h>
#include <ws2tcpip.h>

std::string PeerAddressText(winsock::SOCKET s, bool withPort) {
  sockaddr_in peer{};
  int size = sizeof peer;
  if (::getpeername(static_cast<::SOCKET>(s), reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
      peer.sin_family != AF_INET)
    return "?";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  // The port comes in network byte order: bytes 1F 90 give ":8080".
  return withPort ? std::string(text) + ':' + std::to_string(ntohs(peer.sin_port)) : std::string(text);
}
