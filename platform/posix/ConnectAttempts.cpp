/*
 * Keeps a table, keyed by descriptor, of connection attempts that are pending or failed; success
 * removes the entry. Lookups compare the inode and drop an entry left by an earlier socket. The
 * mutex is not recursive and covers one table operation at a time, so the functions that settle an
 * attempt call the others without holding it.
 */
#include "platform/posix/ConnectAttempts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace winsock::detail {

namespace {

std::mutex g_attemptsMutex;
std::map<SOCKET, AttemptEntry> g_attempts;

}  // namespace

bool SocketInode(SOCKET s, ino_t* inode) {
  struct stat st {};
  if (s < 0 || ::fstat(s, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  *inode = st.st_ino;
  return true;
}

void ForgetAttempt(SOCKET s) {
  std::lock_guard lock(g_attemptsMutex);
  g_attempts.erase(s);
}

void RecordAttempt(SOCKET s, Attempt state, int error) {
  ino_t inode = 0;
  // What is not an open socket gets no entry.
  if (!SocketInode(s, &inode)) return;
  std::lock_guard lock(g_attemptsMutex);
  g_attempts[s] = AttemptEntry{inode, state, error};
}

std::optional<AttemptEntry> FindAttempt(SOCKET s, ino_t inode) {
  std::lock_guard lock(g_attemptsMutex);
  auto it = g_attempts.find(s);
  if (it == g_attempts.end()) return std::nullopt;
  if (it->second.inode != inode) {
    g_attempts.erase(it);
    return std::nullopt;
  }
  return it->second;
}

bool IsNonBlocking(SOCKET s) {
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

int AttemptError(SOCKET s) {
  int soError = 0;
  socklen_t length = sizeof soError;
  // A failing getsockopt counts as the attempt's error too.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
  if (soError != 0) return soError;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  // Without a peer and without an error (taken by a call beside the layer) it failed all the same.
  return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? 0 : ENOTCONN;
}

std::optional<int> TakeAttemptError(SOCKET s, ino_t inode) {
  const auto attempt = FindAttempt(s, inode);
  if (!attempt) return std::nullopt;
  int error = attempt->error;
  if (attempt->state == Attempt::Pending) {
    pollfd p{s, POLLOUT, 0};
    // A zero timeout only looks: while the attempt is under way the answer is 0 and the entry
    // stays pending.
    if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return 0;
    error = AttemptError(s);
    if (error == 0) {
      ForgetAttempt(s);
      return 0;
    }
  }
  // Recorded again with error 0: after a refused connection the first call returns ECONNREFUSED
  // and the next 0, while AttemptSucceeded stays false.
  RecordAttempt(s, Attempt::Failed);
  return error;
}

bool AttemptSucceeded(SOCKET s, ino_t inode) {
  const auto attempt = FindAttempt(s, inode);
  // No entry means nothing speaks against the socket, as after a success settled earlier.
  if (!attempt) return true;
  if (attempt->state == Attempt::Failed) return false;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  // getpeername leaves the socket's pending error in place for AttemptError to read.
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return false;
  ForgetAttempt(s);
  return true;
}

}  // namespace winsock::detail
