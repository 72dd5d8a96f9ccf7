/*
 * Looks up the name, then its host entry, then the first address, and returns at the first step
 * that fails with what was read so far.
 */
#include "update/LocalAddress.h"

#include <cstring>

namespace update {

LocalAddress FindLocalAddress(const std::function<void(const std::string& hostName)>& nameRead) {
  LocalAddress found;
  char hostName[256] = {};
  // The last byte stays zero to end the name; on failure the result keeps its default, NoName.
  if (winsock::gethostname(hostName, sizeof hostName - 1) != 0) return found;
  found.hostName = hostName;
  if (nameRead) nameRead(found.hostName);
  const hostent* host = winsock::gethostbyname(hostName);
  if (!host) {
    found.result = LocalAddress::Result::NoEntry;
    return found;
  }
  if (!host->h_addr_list[0]) {
    found.result = LocalAddress::Result::NoAddress;
    return found;
  }
  std::memcpy(&found.address, host->h_addr_list[0], sizeof found.address);
  found.result = LocalAddress::Result::Found;
  return found;
}

}  // namespace update
