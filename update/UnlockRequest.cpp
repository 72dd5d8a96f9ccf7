// "Send password": the unlock request. A typed text that equals the unlock password makes
// "Choose firmware" available and is sent, followed by the PC's own IPv4 address as text,
// to the PCS on port 502 over a connection of this press alone.
#include "app/KelvaneDlg.h"
#include "batch/PcsLink.h"
#include "update/UnlockPassword.h"

#include <cstdio>
#include <cstring>

namespace {

// Password, then the address text; the zeros behind the text end it.
constexpr std::size_t kMessageBufferSize = 25;
// The host name is read into a buffer of this size.
constexpr int kHostNameSize = 155;

// Overwrites the copy of the password that the message buffer holds.
void Wipe(char* buffer, std::size_t size) {
  volatile char* p = buffer;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

void CKelvaneDlg::OnBnClickedSendPassword() {
  GetDlgItemText(1005, m_password);

  const std::optional<unlock::UnlockPassword>& password = unlock::UnlockPassword::Setting();
  if (!password) {
    MessageBox(unlock::SettingMessage());
    return;
  }
  if (!password->Matches(m_password)) {
    MessageBox(QStringLiteral("Wrong password!"));
    return;
  }
  GetDlgItem(1002)->EnableWindow(TRUE);

  winsock::SOCKET s = winsock::INVALID_SOCKET;
  if (!pcs::TimedConnect(*this, m_ipUpdatePcs, QStringLiteral("Failed to connect to target!"),
                         [&s](winsock::SOCKET created) { s = created; }))
    return;

  char message[kMessageBufferSize] = {};
  std::memcpy(message, password->Bytes().data(), unlock::kPasswordLength);

  // Ends this press: the connection is closed and the sockets layer released once, then
  // the message (if any) is shown.
  const auto endWith = [&](const char* text) {
    Wipe(message, sizeof message);
    winsock::closesocket(s);
    winsock::WSACleanup();
    if (text) MessageBox(QString::fromLatin1(text));
  };

  winsock::WSADATA data;
  if (winsock::WSAStartup(0x0002, &data) != 0) return endWith(nullptr);

  char hostName[kHostNameSize] = {};
  if (winsock::gethostname(hostName, kHostNameSize) != 0) return endWith("Failed to obtain local name!");
  std::printf("hostname=%s\n", hostName);
  std::fflush(stdout);

  const hostent* host = winsock::gethostbyname(hostName);
  // An entry without any address is no better than no entry.
  if (!host || !host->h_addr_list[0]) return endWith("Failed to obtain local IP!");
  in_addr address;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  const char* addressText = winsock::inet_ntoa(address);
  const std::size_t addressLength = std::strlen(addressText);
  std::memcpy(message + unlock::kPasswordLength, addressText, addressLength);

  unsigned long nonBlocking = 0;
  winsock::ioctlsocket(s, winsock::FIONBIO, &nonBlocking);
  const int length = static_cast<int>(unlock::kPasswordLength + addressLength);
  // The message goes in one send; a PCS that reset the connection meanwhile got nothing.
  if (winsock::send(s, message, length, 0) != length) return endWith("Failed to send password!");
  Wipe(message, sizeof message);

  MessageBox(QStringLiteral("Password sent successful！"));
  winsock::closesocket(s);
  winsock::WSACleanup();
}
