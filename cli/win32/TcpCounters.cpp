// SIO_TCP_INFO and TCP_INFO_v0 came with Windows 10 1703; the headers show them only for a
// build that asks for that version at least.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003  // NTDDI_WIN10_RS2
#endif

#include "cli/TcpCounters.h"

#include <mstcpip.h>
#include <winsock2.h>

namespace cli {

std::optional<TcpCounters> ReadTcpCounters(winsock::SOCKET s) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD length = 0;
  if (::WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &length, nullptr, nullptr) != 0)
    return std::nullopt;
  // Windows counts what is in flight, not what waits in the send buffer behind it: a peer that
  // shows a closed window holds those bytes back as well.
  return TcpCounters{info.BytesOut - info.BytesInFlight, info.BytesInFlight > 0 || info.SndWnd == 0};
}

}  // namespace cli
