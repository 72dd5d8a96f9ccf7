#pragma once
#include <string>

namespace kelvane::test {

// The test network of tools/netns.sh.
inline constexpr const char* kPcAddress = "198.18.0.1";            // the PC's own address
inline constexpr const char* kDeviceAddress = "198.18.0.2";        // targets connect from here
inline constexpr const char* kUnreachableAddress = "198.18.0.99";  // no host behind it
inline constexpr const char* kNoRouteAddress = "198.19.0.1";       // a connect fails at once

// True when every IPv4 address of this process's interfaces lies in 127.0.0.0/8 or in
// 198.18.0.0/15, i.e. the process runs in the test namespace; otherwise says why not.
bool InTestNamespace(std::string* why);

}  // namespace kelvane::test
