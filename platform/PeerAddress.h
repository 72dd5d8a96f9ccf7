#pragma once
// The address at the other end of a connected socket, as text for people. In
// platform/posix/PeerAddress.cpp and platform/win32/PeerAddress.cpp.

#include "platform/Winsock.h"

#include <string>

// "192.168.1.10:502" for a socket connected to an IPv4 peer ("192.168.1.10" without
// `withPort`); "?" when it has none (not connected, closed, not IPv4).
std::string PeerAddressText(winsock::SOCKET s, bool withPort);
