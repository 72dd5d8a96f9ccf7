#pragma once
// The trace: the bytes the tool exchanges with a PCS, one line each on standard error, for
// whoever has to see what went over the wire. Off unless asked for.

#include "platform/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace trace {

// The environment variable that turns the trace on ("1") for the whole run.
inline constexpr const char* kTraceVariable = "KELVANE_TRACE";

// On when KELVANE_TRACE=1 was in the environment at first use, or after SetEnabled(true).
bool Enabled();
void SetEnabled(bool on);

// One line on standard error: a time stamp, `what` ("modbus", "unlock"), the peer address of
// `s` (getpeername), the direction (sent / received) and the bytes as hex. The first
// `maskedBytes` bytes are shown as "**" each (the unlock password). Thread-safe. Nothing
// happens while the trace is off.
void Bytes(const char* what, winsock::SOCKET s, bool sent, std::span<const std::uint8_t> bytes,
           std::size_t maskedBytes = 0);

namespace test_hooks {
// Forgets SetEnabled and reads the environment again at the next use.
void ReadEnvironmentAgain();
}  // namespace test_hooks

}  // namespace trace
