#include "platform/ConnectionEnd.h"

#include <atomic>
#include <bit>
#include <cstdint>

namespace connectionend {

namespace {

using Word = std::atomic<std::uint64_t>;
static_assert(Word::is_always_lock_free);
constexpr std::size_t kWords = kTableSlots / 64;
Word g_open[kWords];      // the sockets the layer holds open
Word g_complete[kWords];  // those of them marked complete

// An upper bound for the bytes dropped before the end: a peer that keeps sending cannot hold
// the close (nor a signal handler) for long.
constexpr int kDropReads = 64;

// The slot of `fd`, or kTableSlots when it has none; kNoSocket has none on both systems (-1
// is taken as unsigned).
std::size_t SlotOf(Socket fd) {
  const auto number = static_cast<std::uint64_t>(fd);
  const auto step = static_cast<std::uint64_t>(asyncsocket::sys::kSocketNumberStep);
  if (number % step != 0 || number / step >= kTableSlots) return kTableSlots;
  return static_cast<std::size_t>(number / step);
}

Socket SocketAt(std::size_t slot) { return static_cast<Socket>(slot * asyncsocket::sys::kSocketNumberStep); }

void Set(Word* table, std::size_t slot, bool on) {
  const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
  if (on)
    table[slot / 64].fetch_or(bit);
  else
    table[slot / 64].fetch_and(~bit);
}

}  // namespace

bool Adopt(Socket fd) {
  const std::size_t slot = SlotOf(fd);
  if (slot == kTableSlots) {
    asyncsocket::sys::SetAbortiveClose(fd, true);
    asyncsocket::sys::Close(fd);
    return false;
  }
  Set(g_complete, slot, false);
  Set(g_open, slot, true);
  return true;
}

// Before the close, never after: once closed, the number may already belong to a socket
// opened on another thread.
void Unregister(Socket fd) {
  const std::size_t slot = SlotOf(fd);
  if (slot == kTableSlots) return;
  Set(g_open, slot, false);
  Set(g_complete, slot, false);
}

void MarkComplete(Socket fd, bool complete) {
  const std::size_t slot = SlotOf(fd);
  if (slot != kTableSlots) Set(g_complete, slot, complete);
}

bool IsComplete(Socket fd) {
  const std::size_t slot = SlotOf(fd);
  if (slot == kTableSlots) return false;
  return (g_complete[slot / 64].load() >> (slot % 64)) & 1u;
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
  Unregister(fd);
  asyncsocket::sys::Close(fd);
}

void EndEveryConnection() {
  for (std::size_t word = 0; word < kWords; ++word) {
    for (std::uint64_t open = g_open[word].exchange(0); open != 0; open &= open - 1) {
      const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(open));
      const Socket fd = SocketAt(slot);
      if (IsComplete(fd))
        EndInOrder(fd);
      else
        asyncsocket::sys::SetAbortiveClose(fd, true);  // closing with a zero linger time resets
      asyncsocket::sys::Close(fd);
    }
  }
}

}  // namespace connectionend
