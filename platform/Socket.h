#pragma once
// A TCP socket with blocking calls: CAsyncSocket's notifications, and Accept, Receive and Send
// that wait while the windows repaint (see platform/AsyncSocket.h for what runs meanwhile).

#include "platform/AsyncSocket.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

class CSocket : public CAsyncSocket {
public:
  // Waits, while nothing is pending, for a connection to take.
  BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr, int* addressLength = nullptr) override;
  // Waits, without time-out, while nothing can be read; then reads as CAsyncSocket does.
  int Receive(void* buffer, int length, int flags = 0) override;
  // Hands over every byte, waiting as often as the connection's send buffer is full, and
  // returns `length`; 0 at once for a length of 0; -1 at the first error. A connection that
  // is stalled (see below) counts as broken: the call returns -1 with ETIMEDOUT, the
  // connection is reset, and every later Send fails at once.
  int Send(const void* buffer, int length, int flags = 0) override;

  // Stalls. A connection is stalled when bytes wait for its peer and the peer has
  // acknowledged none of them for the send stall limit (30 seconds): what counts is what
  // the peer's side has taken, so a slow reader that takes a little now and then never
  // stalls, however long a send waits for room.

  // Send on several connections at once: hands the same `length` bytes to each, waiting
  // while any has no room, and sets results[i] to `length` or, when sockets[i] failed (an
  // error, or stalled), to -1; a connection that fails is reset. The stall clocks of all of
  // them run side by side, so N stalled connections hold the call about one limit, not N.
  // `results` has one element per socket.
  static void SendToEach(std::span<CSocket* const> sockets, const void* buffer, int length, std::span<int> results);
  // Waits until the peer of each connection has acknowledged every byte sent on it:
  // results[i] is 0 then, or -1 when sockets[i] failed or stalled first (it is reset).
  static void WaitAcknowledged(std::span<CSocket* const> sockets, std::span<int> results);

  // Pieces for a caller that paces several connections itself, each at its own position:
  // it hands bytes with CAsyncSocket::Send (called so: it never waits) and waits with WaitForRoom.

  // Bytes handed to this connection that its peer has not acknowledged yet; nullopt when the
  // system cannot tell (Wine has no SIO_TCP_INFO), where AcknowledgedBytes counts every byte
  // handed and a stall is told by the bytes the system takes (platform/StallClock.h).
  std::optional<std::uint64_t> UnacknowledgedBytes() const;
  // The errno value that ended the connection; 0 while it is established (also when the peer
  // has closed its sending side only).
  int EndedWith() const;
  // Ends the connection with a reset and keeps the descriptor: later sends fail at once, and
  // AcknowledgedBytes stays what it was at the reset.
  void Abort();
  // true: from now on the end of the socket, whichever way it comes (Close, the destructor,
  // the end of the process, also by SIGKILL), resets the connection instead of ending it in
  // order. false: its peer has all it was to have; the end is an orderly one from now on,
  // also when a stop signal ends the program (see ConnectionEnd.h).
  void SetAbortiveClose(bool abortive);
  // Whether SetAbortiveClose(false) was the last word on this connection.
  bool EndsInOrder() const;
  // Waits at most one paint interval, and no later than `until`, while the windows repaint
  // (nothing else runs; notifications are held), until any of `sockets` has room for more
  // bytes or has failed: room[i] is set for each of those. Returns how many, 0 when none, -1
  // when the wait failed. `room` has one element per socket.
  static int WaitForRoom(std::span<CSocket* const> sockets, std::span<bool> room,
                         std::chrono::steady_clock::time_point until);
  // The send stall limit: 30 seconds, unless a test has set another.
  static std::chrono::milliseconds StallLimit();

private:
  static void DeliverToEach(std::span<CSocket* const> sockets, const void* buffer, int length, std::span<int> results,
                            bool untilAcknowledged);
};
