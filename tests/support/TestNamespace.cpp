/*
 * Goes through the IPv4 addresses of the process and refuses at the first one outside loopback and
 * the test network, naming its interface; a failed listing is refused too.
 */
#include "support/TestNamespace.h"

#include "support/LocalAddresses.h"

namespace kelvane::test {

bool InTestNamespace(std::string* why) {
  std::vector<LocalAddress> addresses;
  if (!ListLocalIpv4(&addresses)) {
    *why = "cannot list the interfaces";
    return false;
  }
  bool sawTestNet = false;
  for (const LocalAddress& a : addresses) {
    const bool loopback = (a.address >> 24) == 127;
    // Dropping 17 bits leaves the /15 prefix: 198.18.x.x and 198.19.x.x both give 0x6309,
    // 198.20.x.x gives 0x630A.
    const bool testNet = (a.address >> 17) == (0xC6120000u >> 17);  // 198.18.0.0/15
    sawTestNet = sawTestNet || testNet;
    if (!loopback && !testNet) {
      *why = "interface " + a.interface + " has " + std::to_string(a.address >> 24) + "." +
             std::to_string((a.address >> 16) & 0xFF) + "." + std::to_string((a.address >> 8) & 0xFF) + "." +
             std::to_string(a.address & 0xFF);
      return false;
    }
  }
  if (!sawTestNet) {
    *why = "no 198.18.0.0/15 address";
    // A nested namespace without interfaces is still safe: it can reach nothing at all.
  }
  return true;
}

}  // namespace kelvane::test
