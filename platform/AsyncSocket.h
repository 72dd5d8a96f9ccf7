#pragma once
// An event-driven TCP socket of the platform layer, over the system's sockets (POSIX on
// Linux, Winsock 2 on Windows: platform/SocketCalls.h). Errors are POSIX errno values on both.
//
// CAsyncSocket wraps one IPv4 TCP socket and reports what happens on it through virtual
// notifications (OnAccept, OnReceive, OnClose). CSocket (platform/Socket.h) adds blocking
// Accept, Receive and Send; the delivery itself is in platform/SocketNotifications.h.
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

#include "platform/NotificationTarget.h"
#include "platform/Types.h"
#include "platform/Winsock.h"

#include <cstdint>
#include <memory>

// Starts the socket layer for the calling thread (the user-interface thread), which from then
// on receives every socket notification. Nonzero on success. Only the first successful call
// does work; later calls succeed at once. When `data` is given, it receives the version in use
// (1.1) and the highest version supported (2.2).
BOOL AfxSocketInit(winsock::WSADATA* data = nullptr);

namespace asyncsocket::detail {
struct Link;  // an open socket and its notification state
}

class CAsyncSocket : public asyncsocket::NotificationTarget {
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
  virtual BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr, int* addressLength = nullptr);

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

  // Bytes sent on this connection since it opened that the peer has acknowledged.
  std::uint64_t AcknowledgedBytes() const;

  // The descriptor, or INVALID_SOCKET when this object holds no socket. It is in non-blocking
  // mode; reading from it directly bypasses the rules of delivery above.
  winsock::SOCKET GetSocketHandle() const;

  // The errno value of the last call of this class that failed on the calling thread.
  static int GetLastError();

  // Notifications; the base versions do nothing. The argument is 0, or for OnClose the
  // errno value of a broken connection.
  void OnAccept(int nErrorCode) override;
  void OnReceive(int nErrorCode) override;
  void OnClose(int nErrorCode) override;

protected:
  asyncsocket::detail::Link* LinkOf() const { return m_link.get(); }

  // The operations behind Accept, Receive and Send; with `wait` they block as CSocket's do.
  BOOL AcceptConnection(CAsyncSocket& connected, sockaddr* address, int* addressLength, bool wait);
  int ReceiveBytes(void* buffer, int length, int flags, bool wait);
  int SendBytes(const void* buffer, int length, int flags, bool wait);
  // Makes `error` the one that GetLastError reports.
  static void NoteError(int error);

private:
  std::shared_ptr<asyncsocket::detail::Link> m_link;  // empty while no socket is open
};
