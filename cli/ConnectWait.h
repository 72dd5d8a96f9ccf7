#pragma once
// The system part of the timed connect to a PCS: starting a non-blocking connect, waiting for
// it in short slices, and what its error was. Each failure keeps its own cause (refused, no
// route), which the layer's select does not hand on. Implemented in cli/posix and cli/win32.

#include "platform/Winsock.h"

#include <QString>

#include <optional>

namespace cli::connectwait {

// Starts connecting the non-blocking socket `s` to `target`: 0 when connected at once,
// kUnderWay while the attempt goes on, otherwise the system's error.
constexpr int kUnderWay = -1;
int Start(winsock::SOCKET s, const winsock::SOCKADDR_IN& target);

// Waits up to `milliseconds` for the attempt: nullopt while it goes on, otherwise 0 when
// connected or the system's error.
std::optional<int> Wait(winsock::SOCKET s, int milliseconds);

enum class Cause { Refused, Unreachable, Other };
// What an error of Start or Wait means for the user.
Cause CauseOf(int error);
// The system's text for such an error.
QString ErrorText(int error);

}  // namespace cli::connectwait
