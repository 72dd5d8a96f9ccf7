/*
 * Makes a TCP connection in steps with Winsock: Start begins the attempt, Wait looks for its
 * outcome, and the error code it gives can be sorted by cause or put into words.
 */
#include "cli/ConnectWait.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace cli::connectwait {

int Start(winsock::SOCKET s, const winsock::SOCKADDR_IN& target) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return 0;
  const int error = ::WSAGetLastError();
  return error == winsock::WSAEWOULDBLOCK ? kUnderWay : error;
}

std::optional<int> Wait(winsock::SOCKET s, int milliseconds) {
  // select, not WSAPoll: Windows reports a failed attempt in the exception set, where some
  // versions' WSAPoll never report it at all.
  fd_set writable, failed;
  winsock::FD_ZERO(&writable);
  winsock::FD_ZERO(&failed);
  winsock::FD_SET(s, &writable);
  winsock::FD_SET(s, &failed);
  // timeval takes seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval wait{milliseconds / 1000, milliseconds % 1000 * 1000};
  const int ready = ::select(0, nullptr, &writable, &failed, &wait);
  if (ready == 0) return std::nullopt;
  // Either set may have made select return, so SO_ERROR decides: 0 means connected, anything else
  // is why the attempt failed.
  int error = 0;
  int size = sizeof error;
  if (ready < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    error = ::WSAGetLastError();
  return error;
}

Cause CauseOf(int error) {
  switch (error) {
    case winsock::WSAECONNREFUSED: return Cause::Refused;
    case winsock::WSAEHOSTUNREACH:
    case winsock::WSAENETUNREACH: return Cause::Unreachable;
    default: return Cause::Other;
  }
}

QString ErrorText(int error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's text ends in a line break, so it is trimmed before the full stop is looked for.
  // Without a text for the code, the number is shown, as in "error 5".
  QString shown = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                             : QStringLiteral("error %1").arg(error);
  ::LocalFree(text);
  // The system's sentence, as a clause of ours.
  if (shown.endsWith(QLatin1Char('.'))) shown.chop(1);
  return shown;
}

}  // namespace cli::connectwait
