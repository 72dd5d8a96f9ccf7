#include "update/FirmwareStreaming.h"

#include "platform/StallClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace update {

namespace {

using Clock = std::chrono::steady_clock;

// How long the transfer waits at most before it looks again at what the targets acknowledged
// and at a stop request.
constexpr auto kWaitSlice = std::chrono::milliseconds(5);
// While some targets take chunks as fast as they come, how often those that had no room are
// asked again whether they have.
constexpr auto kRoomRecheck = std::chrono::milliseconds(2);
// How often the targets are looked at for text while the transfer runs (when it is read then).
constexpr auto kTextInterval = std::chrono::milliseconds(50);

// One target's part of the transfer.
struct Leg {
  CClientSocket* client = nullptr;
  std::int32_t position = 0;  // bytes handed to its connection
  std::shared_ptr<const FirmwareBlock> block;
  bool room = true;  // its connection took the last bytes offered
  bool failed = false;
  bool delivered = false;  // its side acknowledged the whole file
  bool textEnded = false;  // a read of its text found the connection ended
  // The stall clock, and when it is looked at next.
  asyncsocket::StallClock stall;
  Clock::time_point checkAt;
};

class Transfer {
public:
  Transfer(CFile& file, std::int32_t total, serverSocket& server, const StreamEvents& events)
      : m_total(total),
        m_file(file),
        m_server(server),
        m_events(events),
        m_blocks(file, total, events.blockRead),
        m_limit(CSocket::StallLimit()) {
    const Clock::time_point now = Clock::now();
    for (const auto& client : server.m_clientList) {
      Leg& leg = m_legs.emplace_back();
      leg.client = client.get();
      leg.checkAt = now;
      m_positions.push_back({client->m_address, 0});
    }
  }

  bool Empty() const { return m_legs.empty(); }

  StreamResult Run() {
    std::int32_t shown = 0;
    Clock::time_point roomCheckAt = Clock::now();
    for (;;) {
      if (StopRequested()) return StreamResult::Stopped;
      const Clock::time_point now = Clock::now();
      if (m_events.readTargetText && now >= m_textAt) ReadTargetText(now);
      bool handed = false, blocked = false;
      for (std::size_t i = 0; i < m_legs.size(); ++i) {
        Leg& leg = m_legs[i];
        if (leg.delivered) continue;
        if (leg.position < m_total && leg.room) {
          if (!HandChunk(leg)) return EndForAll(StreamResult::FileChanged);
          handed = handed || leg.room;
        }
        blocked = blocked || (leg.position < m_total && !leg.room);
        m_positions[i].position = leg.position == m_total ? m_total : leg.position - leg.position % kChunkSize;
      }
      // The stall clocks are looked at when due; those that have it all, also whenever
      // nothing could be handed over.
      for (Leg& leg : m_legs)
        if (!leg.delivered && !leg.failed && (now >= leg.checkAt || (!handed && leg.position == m_total)))
          Check(leg, now);
      if (m_fileChanged) return EndForAll(StreamResult::FileChanged);
      DropFailed();
      if (m_legs.empty()) return StreamResult::ConnectionDown;
      const std::int32_t slowest = std::ranges::min(m_positions, {}, &TargetPosition::position).position;
      if (slowest > shown) {
        shown = slowest;
        if (m_events.progress) m_events.progress(shown, m_positions);
      }
      if (std::ranges::all_of(m_legs, [](const Leg& leg) { return leg.delivered; })) break;
      if (handed && (!blocked || now < roomCheckAt)) continue;
      WaitForRoom(handed ? now : now + kWaitSlice);
      roomCheckAt = now + kRoomRecheck;
    }
    return m_anyLost ? StreamResult::ConnectionDown : StreamResult::Delivered;
  }

private:
  // Offers the connection the rest of the chunk that its position is in; false when the file
  // no longer has the length it had.
  bool HandChunk(Leg& leg) {
    if (!leg.block || leg.position >= leg.block->start + leg.block->size) {
      leg.block.reset();  // let go first, so that the block can be reused
      leg.block = m_blocks.At(leg.position);
      if (!leg.block) return false;
    }
    const int length =
        static_cast<int>(std::min<std::int64_t>(kChunkSize - leg.position % kChunkSize, m_total - leg.position));
    // The send of CAsyncSocket, which never waits (CSocket's waits for room).
    const int sent =
        leg.client->CAsyncSocket::Send(leg.block->bytes.data() + (leg.position - leg.block->start), length);
    if (sent > 0) {
      leg.position += sent;
      if (leg.position == m_total) leg.block.reset();
      return true;
    }
    const int error = CAsyncSocket::GetLastError();
    leg.room = false;
    if (error != EAGAIN && error != EWOULDBLOCK) leg.failed = true;
    return true;
  }

  // Delivered when every byte is handed over and acknowledged; failed when the connection
  // has ended, or when its side acknowledged nothing for the stall limit while bytes waited.
  void Check(Leg& leg, Clock::time_point now) {
    if (leg.position == m_total && leg.client->EndedWith() != 0) {
      leg.failed = true;
      return;
    }
    const std::optional<std::uint64_t> waiting = leg.client->UnacknowledgedBytes();
    // Where what its side acknowledged cannot be told, every byte handed counts as delivered.
    if (leg.position == m_total && waiting.value_or(0) == 0) {
      // No target is found complete with bytes of a file that changed meanwhile.
      if (m_file.ChangedSinceOpen()) {
        m_fileChanged = true;
        return;
      }
      leg.delivered = true;
      leg.client->SetAbortiveClose(false);  // it has the whole image: an orderly end from now on
      if (m_events.delivered) m_events.delivered({leg.client->m_address, static_cast<std::uint64_t>(m_total)});
      return;
    }
    if (leg.stall.Stalled(leg.client->AcknowledgedBytes(),
                          asyncsocket::BytesWaitForPeer(waiting, leg.position < m_total), now, m_limit)) {
      leg.failed = true;
      return;
    }
    // Where the acknowledged count cannot be told, the clock runs on the bytes handed, which
    // change only when a wait for room has found some: looked at more often, so that the
    // verdict comes close to the limit after the last of them.
    const Clock::duration interval = waiting ? m_limit / 8 : m_limit / 64;
    leg.checkAt = now + (leg.position == m_total ? Clock::duration(kWaitSlice) : interval);
  }

  void DropFailed() {
    for (std::size_t i = 0; i < m_legs.size();) {
      if (!m_legs[i].failed) {
        ++i;
        continue;
      }
      const serverSocket::LostTarget target = m_server.Drop(m_legs[i].client);
      m_legs.erase(m_legs.begin() + static_cast<std::ptrdiff_t>(i));
      m_positions.erase(m_positions.begin() + static_cast<std::ptrdiff_t>(i));
      m_anyLost = true;
      if (m_events.lost) m_events.lost(target);
    }
  }

  void WaitForRoom(Clock::time_point until) {
    m_waiting.clear();
    m_waitingLegs.clear();
    for (Leg& leg : m_legs) {
      if (leg.delivered || leg.room || leg.position == m_total) continue;
      m_waiting.push_back(leg.client);
      m_waitingLegs.push_back(&leg);
    }
    if (m_waiting.size() > m_roomSize) {
      m_roomSize = m_waiting.size();
      m_room = std::make_unique<bool[]>(m_roomSize);
    }
    const std::span<bool> room(m_room.get(), m_waiting.size());
    if (CSocket::WaitForRoom(m_waiting, room, until) <= 0) return;
    for (std::size_t i = 0; i < room.size(); ++i)
      if (room[i]) m_waitingLegs[i]->room = true;
  }

  bool StopRequested() {
    if (!m_events.stopRequested || !m_events.stopRequested()) return false;
    // A target that has acknowledged every byte by now is complete, whether or not it was
    // looked at since.
    const Clock::time_point now = Clock::now();
    for (Leg& leg : m_legs)
      if (!leg.delivered && !leg.failed && leg.position == m_total) Check(leg, now);
    EndForAll(m_fileChanged ? StreamResult::FileChanged : StreamResult::Stopped);
    // What is left is complete, or never took part: it ends as its connection is marked.
    m_server.EndAll(nullptr);
    return true;
  }

  // Resets every target still in the transfer and reports it as ended by `why`; those that
  // have the whole file stay as they are.
  StreamResult EndForAll(StreamResult why) {
    const auto& report = why == StreamResult::Stopped ? m_events.stopped : m_events.fileChanged;
    for (Leg& leg : m_legs) {
      if (leg.delivered) continue;
      const serverSocket::LostTarget target = m_server.Drop(leg.client);
      if (report) report(target);
    }
    m_legs.clear();
    return why;
  }

  // Hands what the targets sent so far to the server's owner, without waiting on any.
  void ReadTargetText(Clock::time_point now) {
    m_textAt = now + kTextInterval;
    m_textLegs.clear();
    for (Leg& leg : m_legs)
      if (!leg.failed && !leg.textEnded && leg.client->GetSocketHandle() != winsock::INVALID_SOCKET)
        m_textLegs.push_back(&leg);
    // A set holds FD_SETSIZE sockets at most: the targets are looked at a set's worth at a time.
    for (std::size_t first = 0; first < m_textLegs.size(); first += winsock::FD_SETSIZE) {
      const std::size_t end = std::min<std::size_t>(m_textLegs.size(), first + winsock::FD_SETSIZE);
      winsock::fd_set readable;
      winsock::FD_ZERO(&readable);
      for (std::size_t i = first; i < end; ++i) winsock::FD_SET(m_textLegs[i]->client->GetSocketHandle(), &readable);
      timeval now{};
      if (winsock::select(0, &readable, nullptr, nullptr, &now) <= 0) continue;
      for (std::size_t i = first; i < end; ++i) {
        Leg& leg = *m_textLegs[i];
        if (winsock::FD_ISSET(leg.client->GetSocketHandle(), &readable) && leg.client->ReadLine() <= 0)
          leg.textEnded = true;
      }
    }
  }

  const std::int32_t m_total;
  const CFile& m_file;
  serverSocket& m_server;
  const StreamEvents& m_events;
  FirmwareBlocks m_blocks;
  const Clock::duration m_limit;
  std::vector<Leg> m_legs;                  // in the order of joining
  std::vector<TargetPosition> m_positions;  // of each leg
  bool m_anyLost = false;
  bool m_fileChanged = false;
  Clock::time_point m_textAt;
  std::vector<Leg*> m_textLegs;
  std::vector<CSocket*> m_waiting;
  std::vector<Leg*> m_waitingLegs;
  std::unique_ptr<bool[]> m_room;
  std::size_t m_roomSize = 0;
};

}  // namespace

StreamResult StreamFirmware(CFile& file, std::int32_t total, serverSocket* server, const StreamEvents& events) {
  if (!server) return total == 0 ? StreamResult::Delivered : StreamResult::TransferError;
  // Every target in the list now takes part.
  server->StartTransfer();
  Transfer transfer(file, total, *server, events);
  if (transfer.Empty()) return total == 0 ? StreamResult::Delivered : StreamResult::TransferError;
  const StreamResult result = transfer.Run();
  if (result == StreamResult::Delivered || result == StreamResult::ConnectionDown) file.Close();
  return result;
}

}  // namespace update
