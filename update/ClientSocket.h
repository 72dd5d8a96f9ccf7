#pragma once
// One target connection, accepted by the update server.

#include "platform/Socket.h"
#include "update/ClientSocketOwner.h"

#include <QByteArray>

#include <cstdint>

class CClientSocket : public CSocket {
public:
  // The receive area of a data notification, in bytes.
  static constexpr int kReceiveArea = 50;

  // `owner` is the update server that accepted the connection and keeps it in its list.
  explicit CClientSocket(ClientSocketOwner* owner = nullptr);
  ~CClientSocket() override;

  // Reads once, without waiting, at most 50 bytes from this connection and hands them to the
  // owner as one line (up to the first zero byte; empty when nothing came).
  void OnReceive(int nErrorCode) override;
  // The read of OnReceive, also for a caller outside the notifications: the result of the
  // read (0 when the target has ended its side, -1 when nothing was there or it failed).
  int ReadLine();
  // The connection has ended: it leaves the server's list and is closed.
  void OnClose(int nErrorCode) override;

  // The peer's address as dotted text, taken when the connection was accepted.
  CString m_address;
  // AcknowledgedBytes() when the current transfer began.
  std::uint64_t m_transferStart = 0;
  // The start of a character that the last read cut off, kept for the next read.
  QByteArray m_pendingText;

private:
  void LogLine(const CString& line);

  ClientSocketOwner* m_owner;
};
