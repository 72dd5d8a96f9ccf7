#include "platform/ConnectionEnd.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace connectionend {

namespace {

constexpr int kTableBits = 65536;
using Word = std::atomic<std::uint64_t>;
static_assert(Word::is_always_lock_free);
Word g_complete[kTableBits / 64];

// An upper bound for the bytes dropped before the end: a peer that keeps sending cannot hold
// the close (nor a signal handler) for long.
constexpr int kDropReads = 64;

}  // namespace

void MarkComplete(int fd, bool complete) {
  if (fd < 0 || fd >= kTableBits) return;
  const std::uint64_t bit = std::uint64_t{1} << (fd % 64);
  if (complete)
    g_complete[fd / 64].fetch_or(bit);
  else
    g_complete[fd / 64].fetch_and(~bit);
}

bool IsComplete(int fd) {
  if (fd < 0 || fd >= kTableBits) return false;
  return (g_complete[fd / 64].load() >> (fd % 64)) & 1u;
}

void EndInOrder(int fd) {
  char sink[4096];
  for (int i = 0; i < kDropReads; ++i)
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  ::shutdown(fd, SHUT_WR);
}

void Close(int fd) {
  if (IsComplete(fd)) EndInOrder(fd);
  MarkComplete(fd, false);
  ::close(fd);
}

}  // namespace connectionend
