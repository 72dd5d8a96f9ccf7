#pragma once
// What each system's backend of the Windows Sockets layer provides to the shared part
// (platform/WinsockCore.cpp): the start-up itself, the host name and the addresses of the
// PC's own interfaces. platform/posix/ and platform/win32/ each define these.

#include "platform/Winsock.h"

#include <vector>

namespace winsock::system {

// The system's own start-up and clean-up (on Linux there is nothing to start: the version
// settled on is worked out as Windows does). Startup returns 0 or a Windows Sockets code.
int Startup(WORD versionRequested, WSADATA* data);
void Cleanup();

// The PC's host name into `name` (`length` bytes with the terminating zero); false when
// it cannot be had or does not fit.
bool HostName(char* name, int length);

// IPv4 addresses of the interfaces that are up, have a carrier (a cable plugged in) and are
// not loopback, with the index of each one's interface, in the system's order.
struct InterfaceAddress {
  unsigned long index;
  in_addr address;
};
std::vector<InterfaceAddress> InterfaceAddresses();

}  // namespace winsock::system
