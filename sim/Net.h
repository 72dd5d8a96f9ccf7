#pragma once
// Small helpers over IPv4 addresses and the clock, shared by the PCS and HMI sides.
#include "System.h"

#include <cstdint>
#include <string>

namespace sim {

// Milliseconds on the monotonic clock.
int64_t NowMs();

// "ADDR:PORT".
std::string EndpointText(Ipv4Endpoint endpoint);

// Dotted text of an address in host byte order.
std::string Ipv4Text(uint32_t address);

// Four decimal numbers 0..255 without leading zeros, separated by dots, and nothing else;
// *address (when given) receives the address in host byte order.
bool ParseDottedQuad(const std::string& text, uint32_t* address = nullptr);

// An endpoint from dotted text (already checked) and a port.
Ipv4Endpoint MakeEndpoint(const std::string& address, int port);

// True for loopback and for an address of one of this machine's interfaces.
bool IsLocalAddress(uint32_t address);

}  // namespace sim
