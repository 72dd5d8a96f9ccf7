#include "platform/ConnectionEnd.h"

#include <atomic>
#include <cstdint>

namespace connectionend {

namespace {

constexpr Socket kTableBits = 65536;
using Word = std::atomic<std::uint64_t>;
static_assert(Word::is_always_lock_free);
Word g_complete[kTableBits / 64];

// An upper bound for the bytes dropped before the end: a peer that keeps sending cannot hold
// the close (nor a signal handler) for long.
constexpr int kDropReads = 64;

// kNoSocket lies beyond the table on both systems (-1 is taken as unsigned).
bool InTable(Socket fd) { return static_cast<std::uint64_t>(fd) < static_cast<std::uint64_t>(kTableBits); }

}  // namespace

void MarkComplete(Socket fd, bool complete) {
  if (!InTable(fd)) return;
  const std::uint64_t bit = std::uint64_t{1} << (fd % 64);
  if (complete)
    g_complete[fd / 64].fetch_or(bit);
  else
    g_complete[fd / 64].fetch_and(~bit);
}

bool IsComplete(Socket fd) {
  if (!InTable(fd)) return false;
  return (g_complete[fd / 64].load() >> (fd % 64)) & 1u;
}

void EndInOrder(Socket fd) {
  char sink[4096];
  for (int i = 0; i < kDropReads; ++i)
    if (asyncsocket::sys::Receive(fd, sink, sizeof sink, 0) <= 0) break;
  asyncsocket::sys::ShutdownSend(fd);
}

void Close(Socket fd) {
  if (fd == asyncsocket::sys::kNoSocket) return;
  if (IsComplete(fd)) EndInOrder(fd);
  MarkComplete(fd, false);
  asyncsocket::sys::Close(fd);
}

}  // namespace connectionend
