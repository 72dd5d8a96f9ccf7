#pragma once
// How a POSIX errno value maps to a Windows Sockets error code and back: the one table for
// every socket call of the layer; and the system's words for such a code. The codes
// themselves are in platform/Winsock.h.

#include "platform/Winsock.h"

#include <QString>

namespace winsock {

// The code for a POSIX errno value; 0 for 0, WSAEINVAL for a value without a counterpart.
int WsaErrorFromErrno(int error);
// The errno value for a Windows Sockets code; 0 for 0, EINVAL for a code without a
// counterpart. WSAEWOULDBLOCK gives EWOULDBLOCK.
int ErrnoFromWsaError(int error);

// The system's words for a Windows Sockets code, as a clause (no full stop): strerror of its
// errno value on Linux (platform/posix/SocketErrorText.cpp), FormatMessageW on Windows
// (platform/win32/SocketErrorText.cpp).
QString ErrorText(int code);

namespace detail {
// Record `wsaError` (or the code of the errno value `error`) as the thread's last error and
// return SOCKET_ERROR.
int FailWith(int wsaError);
int FailWithErrno(int error);
}  // namespace detail

}  // namespace winsock
