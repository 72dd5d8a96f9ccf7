#include "update/ServerSocket.h"

#include "app/Globals.h"
#include "app/KelvaneDlg.h"

#include <QStringDecoder>

#include <cstring>

namespace {

// What a target sent, as a line of the activity list: UTF-8 when the bytes are valid UTF-8,
// otherwise each byte as one Latin-1 character.
QString TargetText(const char* bytes, qsizetype length) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes, length));
  if (utf8.hasError()) text = QString::fromLatin1(bytes, length);
  return text;
}

}  // namespace

// ---- CClientSocket

CClientSocket::CClientSocket() = default;

CClientSocket::~CClientSocket() = default;

void CClientSocket::OnReceive(int nErrorCode) {
  // Only this connection is read, and without waiting: another target that has sent
  // nothing must not hold up the window.
  char area[serverSocket::kReceiveArea] = {};
  CAsyncSocket::Receive(area, sizeof area, 0);
  // A read that failed or found the connection closed left the area zero: an empty line.
  g_activityList.AddString(TargetText(area, static_cast<qsizetype>(strnlen(area, sizeof area))));
  CSocket::OnReceive(nErrorCode);
}

void CClientSocket::OnClose(int nErrorCode) { CSocket::OnClose(nErrorCode); }

// ---- serverSocket

serverSocket::serverSocket() = default;

serverSocket::~serverSocket() {
  // The connections go first, then the listening socket (with the base).
  m_clientList.clear();
}

void serverSocket::SetOwner(CKelvaneDlg* owner) { m_pOwnerDlg = owner; }

int serverSocket::SendToAll(const void* data, int count) {
  if (m_nAcceptCount == 0) return 0;
  int result = 0;
  for (const auto& client : m_clientList) result = client->Send(data, count, 0);
  return result;
}

int serverSocket::ReceiveFromAll(void* area, int length) {
  int result = 0;
  for (const auto& client : m_clientList) result = client->CAsyncSocket::Receive(area, length, 0);
  return result;
}

void serverSocket::OnAccept(int nErrorCode) {
  ++m_nAcceptCount;
  auto client = std::make_unique<CClientSocket>();
  // The address area is larger than an IPv4 address needs; the peer fills 16 bytes.
  alignas(winsock::SOCKADDR_IN) char address[50] = {};
  int addressLength = sizeof address;
  if (Accept(*client, reinterpret_cast<winsock::SOCKADDR*>(address), &addressLength)) {
    m_clientList.push_back(std::move(client));
    winsock::SOCKADDR_IN peer;
    std::memcpy(&peer, address, sizeof peer);
    if (m_pOwnerDlg) m_pOwnerDlg->LogJoin(peer);
  }
  CSocket::OnAccept(nErrorCode);
}
