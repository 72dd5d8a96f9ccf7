// The Linux side of the layer's start-up and of the PC's own name and addresses: there is
// nothing to start, and the addresses come from getifaddrs.
#include "platform/WinsockSystem.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace winsock {

namespace {
// Kept per thread, so that one thread's failure does not overwrite the code another has yet to
// read.
thread_local int t_lastError = 0;
}  // namespace

int WSAGetLastError() { return t_lastError; }

void WSASetLastError(int error) { t_lastError = error; }

namespace system {

int Startup(WORD versionRequested, WSADATA* data) {
  constexpr WORD kHighestVersion = MAKEWORD(2, 2);
  const BYTE major = LOBYTE(versionRequested);
  const BYTE minor = HIBYTE(versionRequested);
  WORD settled = versionRequested;
  // The major version is the low byte: 1.1 (0x0101) stands as asked, while 2.3 or 3.0 comes down
  // to 2.2.
  if (major > 2 || (major == 2 && minor > 2)) settled = kHighestVersion;
  *data = WSADATA{};
  data->wVersion = settled;
  data->wHighVersion = kHighestVersion;
  std::snprintf(data->szDescription, sizeof data->szDescription, "Kelvane sockets over POSIX");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  return 0;
}

void Cleanup() {}

bool HostName(char* name, int length) {
  if (length <= 1 || ::gethostname(name, static_cast<std::size_t>(length - 1)) != 0) return false;
  // gethostname need not terminate a name it cuts short, so the last byte is kept from it and set
  // here.
  name[length - 1] = '\0';
  return true;
}

std::vector<InterfaceAddress> InterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test comes before the family is
    // read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    // The address is copied out, as freeifaddrs below releases the list it lies in.
    found.push_back({if_nametoindex(i->ifa_name), reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr});
  }
  freeifaddrs(list);
  return found;
}

}  // namespace system

}  // namespace winsock
