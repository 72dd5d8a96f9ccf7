// Start-up of the sockets layer and the PC's own address in control 1011.
#include "app/KelvaneDlg.h"

#include <cstring>

BOOL CKelvaneDlg::InitNetworkAndLocalAddress(bool* errorShown) {
  if (errorShown) *errorShown = false;
  // No host entry for the PC's name: the sockets layer did start, but there is no address to
  // show, and the caller cannot go on either.
  const auto noHostEntry = [&] {
    MessageBox(QStringLiteral("error"));
    winsock::WSACleanup();
    if (errorShown) *errorShown = true;
    return FALSE;
  };

  winsock::WSADATA data;
  if (winsock::WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    winsock::WSACleanup();
    return FALSE;
  }

  char hostName[100] = {};
  // No name to look up: the same outcome as a name without a host entry.
  if (winsock::gethostname(hostName, sizeof hostName) != 0) return noHostEntry();
  hostent* host = winsock::gethostbyname(hostName);
  if (!host) return noHostEntry();
  if (!host->h_addr_list[0]) return TRUE;

  in_addr address;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  UpdateData(FALSE);
  const auto* b = reinterpret_cast<const BYTE*>(&address.s_addr);
  m_ipServer.SetAddress(b[0], b[1], b[2], b[3]);
  return TRUE;
}
