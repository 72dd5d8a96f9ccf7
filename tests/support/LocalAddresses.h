#pragma once
// The IPv4 addresses of this process's interfaces, as the system lists them; what the test
// namespace guard judges (support/TestNamespace.cpp). One backend a system.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct LocalAddress {
  std::string interface;
  std::uint32_t address = 0;  // in host order
};

// False when the system cannot list them.
bool ListLocalIpv4(std::vector<LocalAddress>* addresses);

}  // namespace kelvane::test
