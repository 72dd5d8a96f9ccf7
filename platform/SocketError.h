#pragma once
// How a POSIX errno value maps to a Windows Sockets error code and back: the one table for
// every socket call of the layer. The codes themselves are in platform/Winsock.h.

#include "platform/Winsock.h"

namespace winsock {

// The code for a POSIX errno value; 0 for 0, WSAEINVAL for a value without a counterpart.
int WsaErrorFromErrno(int error);
// The errno value for a Windows Sockets code; 0 for 0, EINVAL for a code without a
// counterpart. WSAEWOULDBLOCK gives EWOULDBLOCK.
int ErrnoFromWsaError(int error);

namespace detail {
// Record `wsaError` (or the code of the errno value `error`) as the thread's last error and
// return SOCKET_ERROR.
int FailWith(int wsaError);
int FailWithErrno(int error);
}  // namespace detail

}  // namespace winsock
