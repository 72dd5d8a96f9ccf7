#pragma once
// Small helpers over POSIX sockets and the clock, shared by the PCS and HMI sides.
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sim {

// Milliseconds on the monotonic clock.
int64_t NowMs();

// "ADDR:PORT".
std::string Endpoint(const sockaddr_in& address);

// An IPv4 socket address from dotted text (already checked) and a port.
sockaddr_in SocketAddress(const std::string& address, int port);

// Four decimal numbers 0..255 without leading zeros, separated by dots, and nothing else.
bool IsDottedQuad(const std::string& text);

// True for loopback and for an address of one of this machine's interfaces.
bool IsLocalAddress(const in_addr& address);

}  // namespace sim
