/*
 * Appends the interface name and the host-order address of each IPv4 entry that getifaddrs lists.
 */
#include "support/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kelvane::test {

bool ListLocalIpv4(std::vector<LocalAddress>* addresses) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // ifa_addr may be null, for an interface without an address.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    addresses->push_back({i->ifa_name, ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr)});
  }
  freeifaddrs(list);
  return true;
}

}  // namespace kelvane::test
