#pragma once
// The sockets of the Windows Sockets layer that have a non-blocking connection attempt not
// yet seen to succeed (pending) or seen to fail. connect records them; select, send and recv
// look them up, since Linux shows a failed attempt differently from Windows.

#include "platform/SocketError.h"

#include <sys/types.h>

#include <optional>

namespace winsock::detail {

enum class Attempt { Pending, Failed };
struct AttemptEntry {
  ino_t inode;
  Attempt state;
};

// A socket descriptor is identified by its inode as well as its number, so that a number
// closed behind the layer's back (with close) and reused is not taken for the old socket.
// False when `s` is not an open socket.
bool SocketInode(SOCKET s, ino_t* inode);
bool IsNonBlocking(SOCKET s);

void ForgetAttempt(SOCKET s);
void RecordAttempt(SOCKET s, Attempt state);
// The attempt recorded for `s`, if it still belongs to the same socket.
std::optional<AttemptEntry> FindAttempt(SOCKET s, ino_t inode);

// Settles a pending attempt once poll has reported the socket: true when it has failed.
// The socket's error is read (and so cleared) here; the attempt is judged on it and on
// whether the socket has a peer, since Linux hands the error out only once.
bool AttemptFailed(SOCKET s);
// False while a connection attempt on `s` is under way or has failed; a pending attempt
// that has meanwhile succeeded is settled here.
bool AttemptSucceeded(SOCKET s, ino_t inode);

}  // namespace winsock::detail
