#pragma once
// The trace of the bytes on the wire: every Modbus frame and the unlock message, as hex with
// time stamps, on standard error.

#include "platform/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace trace {

// On when KELVANE_TRACE=1 was in the environment at first use, or after SetEnabled(true).
bool Enabled();
void SetEnabled(bool on);

// One line on standard error: a time stamp, `what` ("modbus", "unlock"), the peer address of
// `s`, the direction (sent / received) and the bytes as hex. The first `maskedBytes` bytes
// are shown as "**" each (the unlock password). Thread-safe.
void Bytes(const char* what, winsock::SOCKET s, bool sent, std::span<const std::uint8_t> bytes,
           std::size_t maskedBytes = 0);

}  // namespace trace
