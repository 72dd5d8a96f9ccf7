#pragma once
// The timed connect to a PCS, as the dialog's "Connect" and "Send password" make it (on port
// 502 unless told otherwise).

#include "platform/Winsock.h"

#include <QString>

#include <cstdint>

namespace cli {

struct PcsConnection {
  winsock::SOCKET socket = winsock::INVALID_SOCKET;  // connected, non-blocking; INVALID_SOCKET on failure
  QString failure;                                   // why not, when not
  bool stopped = false;                              // a stop request (Ctrl-C) ended the wait
  bool noDescriptor = false;                         // the program had no descriptor left for it
};

// Connects to the PCS at `address` (dotted text) and `port` within the dialog's wait, which a
// stop request ends at once.
PcsConnection ConnectPcs(const QString& address, std::uint16_t port);

// Why a connect failed, in the words of the field: "connection refused", "no route to host",
// "no answer within 2 s" (`timedOut`), otherwise the system's text for `error` (a Windows
// Sockets code).
QString ConnectFailureText(bool timedOut, int error);

}  // namespace cli
