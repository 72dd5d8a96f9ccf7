#pragma once
// The PC's own IPv4 address, as the host name's entry gives it.

#include "platform/Winsock.h"

#include <functional>
#include <string>

namespace update {

struct LocalAddress {
  enum class Result {
    Found,      // `address` is the first address of the host name's entry
    NoName,     // the PC's name could not be read
    NoEntry,    // the name has no host entry
    NoAddress,  // the entry holds no address
  };
  Result result = Result::NoName;
  std::string hostName;  // empty when it could not be read
  in_addr address{};
};

// Looks up the PC's name and the first address of its host entry. The sockets layer must be
// started. `nameRead` is given the name as soon as it has been read.
LocalAddress FindLocalAddress(const std::function<void(const std::string& hostName)>& nameRead = {});

}  // namespace update
