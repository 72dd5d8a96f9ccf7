#pragma once
// The update server and its target connections.
//
// The server listens on TCP port 6000 and keeps the connections it accepts, in the order of
// acceptance, while they last: a connection that has ended (closed by the target, reset, or
// dropped by a transfer) is released and leaves the list. The firmware is streamed through
// SendToAll; what a target sends back is shown in the activity list, one line per read.

#include "platform/Socket.h"

#include <QByteArray>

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
  // The connection has ended: it leaves the server's list and is closed.
  void OnClose(int nErrorCode) override;

  // The peer's address as dotted text, taken when the connection was accepted.
  CString m_address;
  // AcknowledgedBytes() when the current transfer began.
  std::uint64_t m_transferStart = 0;
  // The start of a character that the last read cut off, kept for the next read.
  QByteArray m_pendingText;
};

class serverSocket : public CSocket {
public:
  // The receive area of a data notification, in bytes.
  static constexpr int kReceiveArea = 50;

  // A target that a transfer lost: its address and how many bytes of the transfer its side
  // acknowledged before it was dropped.
  struct LostTarget {
    CString address;
    std::uint64_t received = 0;
  };

  serverSocket();
  // Closes every target connection and the listening socket.
  ~serverSocket() override;

  // The dialog whose activity list gets the join lines.
  void SetOwner(CKelvaneDlg* owner);

  // Sends the bytes on every target connection at once, waiting until each has taken all of
  // them or failed. A connection that fails (broken, reset, or stalled: its peer acknowledged
  // nothing for the stall limit) is reset, released and reported in `lost`. 0 at once while
  // no connection was ever accepted, for a count of 0 and for an empty list; -1
  // (SOCKET_ERROR) when any connection failed; otherwise `count`.
  int SendToAll(const void* data, int count, std::vector<LostTarget>* lost = nullptr);

  // Starts counting the bytes of a transfer on every connection of the list; returns how
  // many take part.
  std::size_t StartTransfer();
  // Waits until the peer of every connection has acknowledged every byte sent to it; those
  // that fail or stall first are dropped as by SendToAll and reported in `lost`.
  void WaitDelivered(std::vector<LostTarget>* lost);

  // Reads once from every target connection, in list order, into the same area, without
  // waiting on a connection that has nothing to deliver (that read gives -1). The result of
  // the last read; 0 when the list is empty.
  int ReceiveFromAll(void* area, int length);

  // Takes every pending connection, keeps each at the tail of the list and writes its join
  // line.
  void OnAccept(int nErrorCode) override;

  // Takes the connection out of the list and closes it (`client` is deleted).
  void Release(CClientSocket* client);

  // The target connections in the order of acceptance; owned here.
  std::vector<std::unique_ptr<CClientSocket>> m_clientList;
  CKelvaneDlg* m_pOwnerDlg = nullptr;
  // Accept notifications received; raised before each accept, never lowered.
  std::int32_t m_nAcceptCount = 0;

private:
  // Releases the connections whose result is -1 and reports them.
  void DropFailed(const std::vector<CSocket*>& sockets, const std::vector<int>& results,
                  std::vector<LostTarget>* lost);

  std::vector<CSocket*> m_sockets;  // of the send in progress
  std::vector<int> m_results;
};
