#pragma once
// The unlock message: the unlock password followed by the PC's own IPv4 address as text,
// sent to the PCS in one send.

#include "platform/Winsock.h"
#include "update/UnlockPassword.h"

#include <functional>
#include <string>

namespace unlock {

enum class SendResult {
  Sent,
  NoLocalName,     // the PC's name could not be read
  NoLocalAddress,  // its host entry is missing or holds no address
  SendFailed,      // the message did not go out whole
};

// Sends the unlock message on the connected socket `s`, switched to blocking mode first;
// the sockets layer must be started. `nameRead` is given the PC's name as soon as it has been
// read, before the address is looked up. No copy of the password is left behind in memory of
// this call.
SendResult SendUnlockMessage(winsock::SOCKET s, const UnlockPassword& password,
                             const std::function<void(const std::string& hostName)>& nameRead = {});

// The same with the update server's address given: the PCS's targets are sent to
// `serverAddress`, the address the server listens on (never NoLocalName or NoLocalAddress).
SendResult SendUnlockMessage(winsock::SOCKET s, const UnlockPassword& password, in_addr serverAddress);

}  // namespace unlock
