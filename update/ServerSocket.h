#pragma once
// The update server and its target connections.
//
// The server listens on TCP port 6000 and keeps the connections it accepts, in the order of
// acceptance, while they last: a connection that has ended (closed by the target, reset, or
// dropped by a transfer) is released and leaves the list. The firmware is streamed through
// SendToAll; what a target sends back goes to the owner, one line per read.

#include "platform/Socket.h"
#include "update/ClientSocket.h"
#include "update/UpdateServerOwner.h"

#include <cstdint>
#include <memory>
#include <vector>

class serverSocket : public CSocket, public ClientSocketOwner {
public:
  // The receive area of a data notification, in bytes.
  static constexpr int kReceiveArea = CClientSocket::kReceiveArea;

  // A target that a transfer lost: its address and how many bytes of the transfer its side
  // acknowledged before it was dropped.
  struct LostTarget {
    CString address;
    std::uint64_t received = 0;
  };

  serverSocket();
  // Closes every target connection and the listening socket.
  ~serverSocket() override;

  // The one who is told of each join and each line that a target sends.
  void SetOwner(UpdateServerOwner* owner);

  // Sends the bytes on every target connection at once, waiting until each has taken all of
  // them or failed. A connection that fails (broken, reset, or stalled: its peer acknowledged
  // nothing for the stall limit) is reset, released and reported in `lost`. 0 at once while
  // no connection was ever accepted, for a count of 0 and for an empty list; -1
  // (SOCKET_ERROR) when any connection failed; otherwise `count`.
  int SendToAll(const void* data, int count, std::vector<LostTarget>* lost = nullptr);

  // Starts counting the bytes of a transfer on every connection of the list, and has each
  // of them reset, never ended in order, should it close before it has acknowledged the whole
  // file (whoever closes it: this program, or the system when the program dies); returns how
  // many take part.
  std::size_t StartTransfer();
  // Drops a target of the transfer with a reset (never an orderly close) and reports it with
  // what its side acknowledged of the transfer; `client` is deleted.
  LostTarget Drop(CClientSocket* client);
  // Waits until the peer of every connection has acknowledged every byte sent to it; those
  // that fail or stall first are dropped as by SendToAll and reported in `lost`.
  void WaitDelivered(std::vector<LostTarget>* lost);

  // Ends every target connection: one that has acknowledged the whole file of the last
  // transfer (CSocket::EndsInOrder) is closed in order; every other is dropped with a reset
  // and reported with what its side acknowledged of the transfer so far.
  void EndAll(std::vector<LostTarget>* dropped);

  // Reads once from every target connection, in list order, into the same area, without
  // waiting on a connection that has nothing to deliver (that read gives -1). The result of
  // the last read; 0 when the list is empty.
  int ReceiveFromAll(void* area, int length);

  // Takes every pending connection, keeps each at the tail of the list and tells the owner
  // of its join.
  void OnAccept(int nErrorCode) override;

  // Takes the connection out of the list and closes it (`client` is deleted).
  void Release(CClientSocket* client) override;
  // Hands a target's line to the owner, with the target's address.
  void OnTargetLine(const CClientSocket& client, const CString& line) override;

  // The target connections in the order of acceptance; owned here.
  std::vector<std::unique_ptr<CClientSocket>> m_clientList;
  UpdateServerOwner* m_pOwnerDlg = nullptr;
  // Accept notifications received; raised before each accept, never lowered.
  std::int32_t m_nAcceptCount = 0;

private:
  // The target of `client`, with what its peer acknowledged of the current transfer.
  static LostTarget Reported(const CClientSocket& client);
  // Releases the connections whose result is -1 and reports them.
  void DropFailed(const std::vector<CSocket*>& sockets, const std::vector<int>& results, std::vector<LostTarget>* lost);

  std::vector<CSocket*> m_sockets;  // of the send in progress
  std::vector<int> m_results;
};

namespace update {

inline constexpr UINT kUpdateServerPort = 6000;

enum class StartResult { Listening, CreateFailed, ListenFailed };

// Creates the server's socket on port 6000 at `address` (dotted text) and listens with the
// system's largest queue of waiting connections: a burst of targets that arrives while a
// transfer holds the window must all be there when it is over.
StartResult StartListening(serverSocket& server, const CString& address);

}  // namespace update
