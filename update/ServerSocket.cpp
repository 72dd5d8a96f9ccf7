#include "update/ServerSocket.h"

#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "update/ActivityLog.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character that is not complete yet.
qsizetype Utf8CutTail(QByteArrayView bytes) {
  for (qsizetype k = 1; k <= 3 && k <= bytes.size(); ++k) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > k ? k : 0;
  }
  return 0;
}

// The same for GB18030: one byte below 0x81, otherwise two bytes, or four when the second is
// a digit. The code is not self-synchronising, so it is walked from the start.
qsizetype Gb18030CutTail(QByteArrayView bytes) {
  qsizetype i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x81 || c == 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size()) return bytes.size() - i;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const qsizetype width = second >= 0x30 && second <= 0x39 ? 4 : 2;
    if (i + width > bytes.size()) return bytes.size() - i;
    i += width;
  }
  return 0;
}

// What a target sent, as text: UTF-8 when the bytes are valid UTF-8, otherwise GB18030, the
// code page of the devices' Chinese texts. `cut` receives how many bytes at the end begin a
// character that the read cut off.
QString TargetText(QByteArrayView bytes, qsizetype* cut) {
  *cut = Utf8CutTail(bytes);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes.first(bytes.size() - *cut));
  if (!utf8.hasError()) return text;
  *cut = Gb18030CutTail(bytes);
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  return gb18030.decode(bytes.first(bytes.size() - *cut));
}

// A line without its trailing line ends.
QString WithoutLineEnd(QString text) {
  qsizetype end = text.size();
  while (end > 0 && (text[end - 1] == u'\r' || text[end - 1] == u'\n')) --end;
  text.truncate(end);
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
  const int read = CAsyncSocket::Receive(area, sizeof area, 0);
  // A read that failed or found the connection closed left the area zero: an empty line.
  const auto length = static_cast<qsizetype>(strnlen(area, sizeof area));
  QByteArray bytes = m_pendingText + QByteArray(area, length);
  m_pendingText.clear();
  qsizetype cut = 0;
  const QString text = TargetText(bytes, &cut);
  // A character that the read cut off is completed by the next read; text that a zero byte
  // ended has nothing to continue.
  if (read == length && cut > 0) {
    m_pendingText = bytes.last(cut);
    if (text.isEmpty()) return CSocket::OnReceive(nErrorCode);
  }
  activity::AddLine(WithoutLineEnd(text));
  CSocket::OnReceive(nErrorCode);
}

void CClientSocket::OnClose(int nErrorCode) {
  // The start of a character that never got its end is still shown.
  if (!m_pendingText.isEmpty()) {
    QStringDecoder gb18030("GB18030");
    activity::AddLine(WithoutLineEnd(gb18030.decode(m_pendingText) + gb18030.decode(QByteArrayView())));
    m_pendingText.clear();
  }
  CSocket::OnClose(nErrorCode);
  if (g_updateServer) g_updateServer->Release(this);  // deletes this
}

// ---- serverSocket

serverSocket::serverSocket() = default;

serverSocket::~serverSocket() {
  // The connections go first, then the listening socket (with the base).
  m_clientList.clear();
}

void serverSocket::SetOwner(CKelvaneDlg* owner) { m_pOwnerDlg = owner; }

void serverSocket::Release(CClientSocket* client) {
  const auto it = std::find_if(m_clientList.begin(), m_clientList.end(),
                               [client](const auto& c) { return c.get() == client; });
  if (it == m_clientList.end()) return;
  std::unique_ptr<CClientSocket> gone = std::move(*it);
  m_clientList.erase(it);
  gone->Close();
}

void serverSocket::DropFailed(const std::vector<CSocket*>& sockets, const std::vector<int>& results,
                              std::vector<LostTarget>* lost) {
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (results[i] >= 0) continue;
    auto* client = static_cast<CClientSocket*>(sockets[i]);
    if (lost) {
      // The connection has been reset: what its peer acknowledged stays as it was.
      const std::uint64_t acknowledged = client->AcknowledgedBytes();
      lost->push_back({client->m_address,
                       acknowledged > client->m_transferStart ? acknowledged - client->m_transferStart : 0});
    }
    Release(client);
  }
}

int serverSocket::SendToAll(const void* data, int count, std::vector<LostTarget>* lost) {
  if (m_nAcceptCount == 0 || count == 0 || m_clientList.empty()) return 0;
  // Called once per chunk: the lists are kept between calls.
  m_sockets.clear();
  for (const auto& client : m_clientList) m_sockets.push_back(client.get());
  m_results.assign(m_sockets.size(), 0);
  CSocket::SendToEach(m_sockets, data, count, m_results);
  if (std::ranges::none_of(m_results, [](int r) { return r < 0; })) return count;
  DropFailed(m_sockets, m_results, lost);
  return winsock::SOCKET_ERROR;
}

std::size_t serverSocket::StartTransfer() {
  for (const auto& client : m_clientList) client->m_transferStart = client->AcknowledgedBytes();
  return m_clientList.size();
}

void serverSocket::WaitDelivered(std::vector<LostTarget>* lost) {
  std::vector<CSocket*> sockets;
  for (const auto& client : m_clientList) sockets.push_back(client.get());
  std::vector<int> results(sockets.size());
  CSocket::WaitAcknowledged(sockets, results);
  DropFailed(sockets, results, lost);
}

int serverSocket::ReceiveFromAll(void* area, int length) {
  int result = 0;
  for (const auto& client : m_clientList) result = client->CAsyncSocket::Receive(area, length, 0);
  return result;
}

void serverSocket::OnAccept(int nErrorCode) {
  ++m_nAcceptCount;
  // Every connection that is pending is taken now: a burst of targets must not wait in the
  // queue for one notification each.
  for (;;) {
    auto client = std::make_unique<CClientSocket>();
    // The address area is larger than an IPv4 address needs; the peer fills 16 bytes.
    alignas(winsock::SOCKADDR_IN) char address[50] = {};
    int addressLength = sizeof address;
    if (!CAsyncSocket::Accept(*client, reinterpret_cast<winsock::SOCKADDR*>(address), &addressLength)) break;
    winsock::SOCKADDR_IN peer;
    std::memcpy(&peer, address, sizeof peer);
    client->m_address = QString::fromLatin1(winsock::inet_ntoa(peer.sin_addr));
    m_clientList.push_back(std::move(client));
    if (m_pOwnerDlg) m_pOwnerDlg->LogJoin(peer);
  }
  CSocket::OnAccept(nErrorCode);
}
