#include "update/ServerSocket.h"

#include <algorithm>
#include <cstring>

serverSocket::serverSocket() = default;

serverSocket::~serverSocket() {
  // The connections go first, then the listening socket (with the base).
  m_clientList.clear();
}

void serverSocket::SetOwner(UpdateServerOwner* owner) { m_pOwnerDlg = owner; }

void serverSocket::OnTargetLine(const CClientSocket& client, const CString& line) {
  if (m_pOwnerDlg) m_pOwnerDlg->LogTargetLineFrom(client.m_address, line);
}

void serverSocket::Release(CClientSocket* client) {
  const auto it =
      std::find_if(m_clientList.begin(), m_clientList.end(), [client](const auto& c) { return c.get() == client; });
  if (it == m_clientList.end()) return;
  std::unique_ptr<CClientSocket> gone = std::move(*it);
  m_clientList.erase(it);
  gone->Close();
}

serverSocket::LostTarget serverSocket::Reported(const CClientSocket& client) {
  const std::uint64_t acknowledged = client.AcknowledgedBytes();
  return {client.m_address, acknowledged > client.m_transferStart ? acknowledged - client.m_transferStart : 0};
}

void serverSocket::DropFailed(const std::vector<CSocket*>& sockets, const std::vector<int>& results,
                              std::vector<LostTarget>* lost) {
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (results[i] >= 0) continue;
    auto* client = static_cast<CClientSocket*>(sockets[i]);
    // The connection has been reset: what its peer acknowledged stays as it was.
    if (lost) lost->push_back(Reported(*client));
    Release(client);
  }
}

serverSocket::LostTarget serverSocket::Drop(CClientSocket* client) {
  // The reset keeps what the peer had acknowledged; the system's counts no longer tell.
  client->Abort();
  LostTarget target = Reported(*client);
  Release(client);
  return target;
}

void serverSocket::EndAll(std::vector<LostTarget>* dropped) {
  while (!m_clientList.empty()) {
    CClientSocket* client = m_clientList.front().get();
    if (client->EndsInOrder()) {
      Release(client);
      continue;
    }
    const LostTarget target = Drop(client);
    if (dropped) dropped->push_back(target);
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
  for (const auto& client : m_clientList) {
    client->m_transferStart = client->AcknowledgedBytes();
    client->SetAbortiveClose(true);
  }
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
    auto client = std::make_unique<CClientSocket>(this);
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

namespace update {

StartResult StartListening(serverSocket& server, const CString& address) {
  if (!server.Create(kUpdateServerPort, SOCK_STREAM, address)) return StartResult::CreateFailed;
  if (!server.Listen(SOMAXCONN)) return StartResult::ListenFailed;
  return StartResult::Listening;
}

}  // namespace update
