#pragma once
// The system calls beneath CAsyncSocket and CSocket: POSIX sockets on Linux
// (platform/posix/SocketCalls.cpp), Winsock 2 on Windows (platform/win32/SocketCalls.cpp).
// The layer above speaks POSIX errno values on both systems: a call that fails returns -1
// (or kNoSocket) and leaves the errno value of the failure in errno.

#include "platform/TcpProgress.h"
#include "platform/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace asyncsocket::sys {

using Socket = winsock::SOCKET;
inline constexpr Socket kNoSocket = winsock::INVALID_SOCKET;

// Makes the system's sockets usable for the rest of the program (Winsock's own start-up,
// held to the end, apart from the counted start-ups of platform/Winsock.h). False when the
// system refuses.
bool Start();

// An IPv4 TCP socket, non-blocking and not inherited by programs started later, bound to
// `address` and `port` (both in network order). Where the system allows it, a port whose last
// connections linger in TIME_WAIT can be bound again; a port that another socket listens on
// cannot.
Socket OpenBound(in_addr address, std::uint16_t port);
int Listen(Socket s, int backlog);
// Takes a pending connection, non-blocking and not inherited; `peer` receives its address
// and `*peerLength` that address's size.
Socket Accept(Socket s, sockaddr_storage* peer, int* peerLength);
// Without waiting: the bytes read, 0 at the peer's orderly end, -1 on error (EWOULDBLOCK
// when nothing is there). `flags` are recv's (MSG_PEEK...).
long Receive(Socket s, void* buffer, std::size_t length, int flags);
// Without waiting, and never raising SIGPIPE: the bytes taken, -1 on error (EWOULDBLOCK
// when none fit).
long Send(Socket s, const void* buffer, std::size_t length, int flags);
// poll: waits at most `timeoutMs` milliseconds (-1: no limit) until any entry is ready for
// what it asks (POLLIN, POLLOUT). An entry whose socket is kNoSocket is passed over. Returns
// how many entries have revents set, -1 when the wait fails.
int Poll(pollfd* entries, std::size_t count, int timeoutMs);
int PeerName(Socket s, sockaddr* address, int* length);
int SockName(Socket s, sockaddr* address, int* length);
// true: closing the socket resets the connection (SO_LINGER on, 0 seconds); false: closing
// ends it in order.
void SetAbortiveClose(Socket s, bool abortive);
// Tells the peer that nothing more comes (the orderly end of the stream), the socket stays.
void ShutdownSend(Socket s);
void Close(Socket s);

// What the peer has acknowledged so far and whether bytes wait for it, by the system's
// counters; nullopt when `s` is no TCP connection or the system cannot tell (Wine has no
// SIO_TCP_INFO). For a socket of the layer's or any other.
std::optional<TcpProgress> QueryProgress(Socket s);
// Bytes handed to the connection that its peer has not acknowledged yet, of the `handed`
// bytes handed to it since it opened; nullopt when the system cannot tell.
std::optional<std::uint64_t> Unacknowledged(Socket s, std::uint64_t handed);
// The errno value that ended the connection, or 0 while it is established (also when the
// peer has closed its sending side only).
int Ended(Socket s);
// Resets the connection: the peer sees it broken, never an orderly end. Returns the socket
// the connection keeps: `s` itself where the system can reset a connection and keep its
// socket (Linux), kNoSocket where only closing it resets it (Windows), in which case
// kResetClosesSocket is true and anything watching `s` must stop before the call.
Socket Reset(Socket s);
extern const bool kResetClosesSocket;

// How the system numbers its sockets: each descriptor number on Linux, multiples of 4 on
// Windows (sockets are kernel handles).
extern const Socket kSocketNumberStep;

// The errno value for a socket type other than SOCK_STREAM (Windows' C library has no
// ESOCKTNOSUPPORT).
extern const int kTypeNotSupported;

}  // namespace asyncsocket::sys
