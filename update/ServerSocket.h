#pragma once
// The update server and its target connections.
//
// The server listens on TCP port 6000 and keeps every connection it accepts, in the order of
// acceptance, for as long as it lives. The firmware is streamed through SendToAll; what a
// target sends back is shown in the activity list, one line per read.

#include "platform/AsyncSocket.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKelvaneDlg;

// One target connection, accepted by the update server.
class CClientSocket : public CSocket {
public:
  CClientSocket();
  ~CClientSocket() override;

  // Reads once, without waiting, at most 50 bytes from this connection and appends them to
  // the activity list as one line (up to the first zero byte; empty when nothing came).
  void OnReceive(int nErrorCode) override;
  // The connection stays in the server's list, open on this side.
  void OnClose(int nErrorCode) override;
};

class serverSocket : public CSocket {
public:
  // The receive area of a data notification, in bytes.
  static constexpr int kReceiveArea = 50;

  serverSocket();
  // Closes every target connection and the listening socket.
  ~serverSocket() override;

  // The dialog whose activity list gets the join lines.
  void SetOwner(CKelvaneDlg* owner);

  // Sends the bytes on every target connection, in the order of acceptance, each send
  // waiting until the connection has taken all of them. 0 at once while no connection was
  // ever accepted; otherwise the result of the send on the last connection of the list:
  // `count` when it took every byte, -1 (SOCKET_ERROR) when it failed; 0 for a count of 0
  // or an empty list. What happened on the earlier connections is not reported.
  int SendToAll(const void* data, int count);

  // Reads once from every target connection, in list order, into the same area, without
  // waiting on a connection that has nothing to deliver (that read gives -1). The result of
  // the last read; 0 when the list is empty.
  int ReceiveFromAll(void* area, int length);

  // Takes the pending connection, keeps it at the tail of the list and writes its join line.
  void OnAccept(int nErrorCode) override;

  // The target connections in the order of acceptance; owned here, never removed.
  std::vector<std::unique_ptr<CClientSocket>> m_clientList;
  CKelvaneDlg* m_pOwnerDlg = nullptr;
  // Accept notifications received; raised before each accept, never lowered.
  std::int32_t m_nAcceptCount = 0;
};
