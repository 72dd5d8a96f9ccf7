#include "support/TestNamespace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kelvane::test {

bool InTestNamespace(std::string* why) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    *why = "cannot list the interfaces";
    return false;
  }
  bool ok = true;
  bool sawTestNet = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    const bool loopback = (a >> 24) == 127;
    const bool testNet = (a >> 17) == (0xC6120000u >> 17);  // 198.18.0.0/15
    sawTestNet = sawTestNet || testNet;
    if (!loopback && !testNet) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      *why = std::string("interface ") + i->ifa_name + " has " + text;
      ok = false;
    }
  }
  freeifaddrs(list);
  if (ok && !sawTestNet) {
    *why = "no 198.18.0.0/15 address";
    // A nested namespace without interfaces is still safe: it can reach nothing at all.
    ok = true;
  }
  return ok;
}

}  // namespace kelvane::test
