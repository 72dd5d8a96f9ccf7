#include "update/UnlockMessage.h"

#include "platform/Trace.h"
#include "update/LocalAddress.h"

#include <cstring>
#include <span>

namespace unlock {

namespace {

// Password, then the address text; the zeros behind the text end it.
constexpr std::size_t kMessageBufferSize = 25;

// Overwrites the copy of the password that the message buffer holds.
void Wipe(char* buffer, std::size_t size) {
  volatile char* p = buffer;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

SendResult SendUnlockMessage(winsock::SOCKET s, const UnlockPassword& password,
                             const std::function<void(const std::string& hostName)>& nameRead) {
  const update::LocalAddress local = update::FindLocalAddress(nameRead);
  switch (local.result) {
    case update::LocalAddress::Result::NoName: return SendResult::NoLocalName;
    case update::LocalAddress::Result::NoEntry:
    case update::LocalAddress::Result::NoAddress: return SendResult::NoLocalAddress;
    case update::LocalAddress::Result::Found: break;
  }
  return SendUnlockMessage(s, password, local.address);
}

SendResult SendUnlockMessage(winsock::SOCKET s, const UnlockPassword& password, in_addr serverAddress) {
  char message[kMessageBufferSize] = {};
  std::memcpy(message, password.Bytes().data(), kPasswordLength);
  const char* addressText = winsock::inet_ntoa(serverAddress);
  const std::size_t addressLength = std::strlen(addressText);
  std::memcpy(message + kPasswordLength, addressText, addressLength);

  unsigned long nonBlocking = 0;
  winsock::ioctlsocket(s, winsock::FIONBIO, &nonBlocking);
  const int length = static_cast<int>(kPasswordLength + addressLength);
  // The message goes in one send; a PCS that reset the connection meanwhile got nothing.
  const int taken = winsock::send(s, message, length, 0);
  // The password part never reaches the trace.
  if (taken > 0)
    trace::Bytes("unlock", s, true,
                 std::span(reinterpret_cast<const std::uint8_t*>(message), static_cast<std::size_t>(taken)),
                 kPasswordLength);
  const bool sent = taken == length;
  Wipe(message, sizeof message);
  return sent ? SendResult::Sent : SendResult::SendFailed;
}

}  // namespace unlock
