#pragma once
// Event-driven TCP sockets of the platform layer, over POSIX sockets.
//
// CAsyncSocket wraps one IPv4 TCP socket and reports what happens on it through virtual
// notifications (OnAccept, OnReceive, OnClose). CSocket adds blocking Accept, Receive and Send.
//
// Notifications are delivered on the user-interface thread by Qt's event loop, one at a time,
// in the order in which the sockets became ready; any loop delivers them, also the nested loop
// of a modal message box or dialog. A handler is never interrupted by another notification
// except where it runs such a loop itself. While a blocking call of CSocket waits, the thread
// only repaints windows: no input, no timers, no notifications. Notifications that become due
// meanwhile are held and delivered, in order, once the thread runs its event loop again.
//
// Rules of delivery:
// - OnAccept comes when the listening socket has a connection pending.
// - OnReceive comes when data can be read at that moment (checked without waiting). When a
//   handler has called Receive and data is still waiting afterwards, a further OnReceive
//   follows. A handler that does not call Receive gets no further OnReceive until Receive is
//   next called on that socket (the same holds for OnAccept and Accept).
// - OnClose comes once when the peer has closed the connection (error code 0) or it broke
//   (a POSIX errno value, e.g. ECONNRESET), after the notifications of any data still waiting;
//   nothing more is delivered for that connection afterwards.
// A socket may be closed or deleted inside its own handler, and with notifications still due.
//
// Every socket belongs to the thread that runs the Qt event loop, and an application object
// must exist before the first Listen or Accept.

#include "platform/Types.h"
#include "platform/Winsock.h"

#include <chrono>
#include <memory>
#include <optional>

// Starts the socket layer for the calling thread (the user-interface thread), which from then
// on receives every socket notification. Nonzero on success. Only the first successful call
// does work; later calls succeed at once. When `data` is given, it receives the version in use
// (1.1) and the highest version supported (2.2).
BOOL AfxSocketInit(winsock::WSADATA* data = nullptr);

namespace asyncsocket::detail {
struct Link;  // an open socket and its notification state
}

class CAsyncSocket {
public:
  CAsyncSocket();
  // Closes the socket; notifications still due for it are dropped.
  virtual ~CAsyncSocket();
  CAsyncSocket(const CAsyncSocket&) = delete;
  CAsyncSocket& operator=(const CAsyncSocket&) = delete;

  // Creates an IPv4 TCP socket (only SOCK_STREAM is supported) and binds it to `port`
  // (0: any free port) at `address`, dotted decimal text ("a.b.c.d"); nullptr or "0.0.0.0"
  // bind to every interface. Fails for text that is not such an address, for
  // 255.255.255.255, for an address that is not one of this computer's, for a port in use
  // there, and when this object already holds a socket. A socket whose binding fails is
  // closed again before the call returns. SO_REUSEADDR is set, so a port whose last
  // connections linger in TIME_WAIT can be bound again; a port that another socket listens
  // on cannot. Nonzero on success.
  BOOL Create(UINT port = 0, int type = SOCK_STREAM, const char* address = nullptr);
  BOOL Create(UINT port, int type, const CString& address);

  // Starts listening; from then on OnAccept is delivered. Nonzero on success.
  BOOL Listen(int backlog = 5);

  // Takes a pending connection into `connected`, which must hold no socket; the connection
  // then receives its own notifications. When `address` is given, `*addressLength` is the
  // size of that area (at least sizeof(sockaddr_in)); the peer's address is written there and
  // its size (16 for IPv4) into `*addressLength`. Nonzero on success. Does not wait: with no
  // connection pending it fails with EWOULDBLOCK.
  virtual BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr,
                      int* addressLength = nullptr);

  // Reads at most `length` bytes: the number read, 0 when the peer has closed the connection,
  // -1 (SOCKET_ERROR) on error. Does not wait: with nothing to read it fails with EWOULDBLOCK.
  virtual int Receive(void* buffer, int length, int flags = 0);

  // Hands as many bytes to the connection as fit at once: the number taken, -1 on error
  // (EWOULDBLOCK when none fit). Never raises SIGPIPE.
  virtual int Send(const void* buffer, int length, int flags = 0);

  // Closes the socket, if any; notifications still due for it are dropped.
  virtual void Close();

  // The peer's / this socket's own address. Nonzero on success.
  BOOL GetPeerName(CString& address, UINT& port) const;
  BOOL GetPeerName(sockaddr* address, int* addressLength) const;
  BOOL GetSockName(CString& address, UINT& port) const;
  BOOL GetSockName(sockaddr* address, int* addressLength) const;

  // The descriptor, or INVALID_SOCKET when this object holds no socket. It is in non-blocking
  // mode; reading from it directly bypasses the rules of delivery above.
  winsock::SOCKET GetSocketHandle() const;

  // The errno value of the last call of this class that failed on the calling thread.
  static int GetLastError();

  // Notifications; the base versions do nothing. The argument is 0, or for OnClose the
  // errno value of a broken connection.
  virtual void OnAccept(int nErrorCode);
  virtual void OnReceive(int nErrorCode);
  virtual void OnClose(int nErrorCode);

protected:
  // The operations behind Accept, Receive and Send; with `wait` they block as CSocket's do.
  BOOL AcceptConnection(CAsyncSocket& connected, sockaddr* address, int* addressLength, bool wait);
  int ReceiveBytes(void* buffer, int length, int flags, bool wait);
  int SendBytes(const void* buffer, int length, int flags, bool wait);

private:
  std::shared_ptr<asyncsocket::detail::Link> m_link;  // empty while no socket is open
};

class CSocket : public CAsyncSocket {
public:
  // Waits, while nothing is pending, for a connection to take.
  BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr,
              int* addressLength = nullptr) override;
  // Waits, without time-out, while nothing can be read; then reads as CAsyncSocket does.
  int Receive(void* buffer, int length, int flags = 0) override;
  // Hands over every byte, waiting as often as the connection's send buffer is full, and
  // returns `length`; 0 at once for a length of 0; -1 at the first error. A wait in which
  // not a single byte is taken for the send stall limit (30 seconds) counts as a broken
  // connection: the call returns -1 with ETIMEDOUT and every later Send fails at once.
  int Send(const void* buffer, int length, int flags = 0) override;
};

namespace asyncsocket {
// While an object of this class lives, socket notifications that become due are held, as
// during a blocking call of CSocket; they are delivered, in order, once the last one is gone.
// For waits on the user-interface thread that let windows repaint but must not run handlers.
class NotificationHold {
public:
  NotificationHold();
  ~NotificationHold();
  NotificationHold(const NotificationHold&) = delete;
  NotificationHold& operator=(const NotificationHold&) = delete;
};
}  // namespace asyncsocket

namespace asyncsocket::testing {
// While set, AfxSocketInit fails (returns FALSE and does nothing).
void SetInitFailure(bool fail);
// The send stall limit of CSocket::Send; nullopt restores the usual 30 seconds.
void SetSendStallLimit(std::optional<std::chrono::milliseconds> limit);
}  // namespace asyncsocket::testing
