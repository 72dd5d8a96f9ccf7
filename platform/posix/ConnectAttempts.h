#pragma once
// The sockets of the Windows Sockets layer that have a non-blocking connection attempt not
// yet seen to succeed (pending) or seen to fail, with the failure's error. connect records
// them; select, send, recv and getsockopt look them up, since Linux shows a failed attempt
// differently from Windows and hands its error out only once.

#include "platform/SocketError.h"

#include <sys/types.h>

#include <optional>

namespace winsock::detail {

enum class Attempt { Pending, Failed };
struct AttemptEntry {
  ino_t inode;
  Attempt state;
  int error = 0;  // the POSIX error of a failed attempt, until getsockopt(SO_ERROR) has taken it
};

// A socket descriptor is identified by its inode as well as its number, so that a number
// closed behind the layer's back (with close) and reused is not taken for the old socket.
// False when `s` is not an open socket.
bool SocketInode(SOCKET s, ino_t* inode);
bool IsNonBlocking(SOCKET s);

void ForgetAttempt(SOCKET s);
void RecordAttempt(SOCKET s, Attempt state, int error = 0);
// The attempt recorded for `s`, if it still belongs to the same socket.
std::optional<AttemptEntry> FindAttempt(SOCKET s, ino_t inode);

// Settles a pending attempt once poll has reported the socket: the POSIX error when it has
// failed, 0 when it has connected. The socket's error is read (and so cleared) here; the
// attempt is judged on it and on whether the socket has a peer, since Linux hands the error
// out only once.
int AttemptError(SOCKET s);
// For getsockopt(SO_ERROR): the error of the attempt on record for `s` (settled first if poll
// shows it over), handed out once as Windows does, the attempt staying failed; 0 while it is
// under way or once it has connected. nullopt when no attempt is on record.
std::optional<int> TakeAttemptError(SOCKET s, ino_t inode);
// False while a connection attempt on `s` is under way or has failed; a pending attempt
// that has meanwhile succeeded is settled here.
bool AttemptSucceeded(SOCKET s, ino_t inode);

}  // namespace winsock::detail
