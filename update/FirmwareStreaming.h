#pragma once
// The firmware transfer: a file goes to every target connection of the update server,
// unchanged, in chunks of 4096 bytes, each target at the pace of its own link.

#include "platform/File.h"
#include "update/FirmwareBlocks.h"
#include "update/ServerSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

namespace update {

inline constexpr UINT kChunkSize = 4096;
// Lengths, positions and the progress range are signed 32-bit counts.
inline constexpr std::uint64_t kLargestFirmware = std::numeric_limits<std::int32_t>::max();

enum class StreamResult {
  Delivered,       // every target that took part acknowledged every byte
  ConnectionDown,  // one target or more was lost; the others have had the whole file
  TransferError,   // the file changed length since it was opened, or there was no target to send to
  Stopped,         // stopRequested ended it; every target was dropped with a reset
};

// Where a target of the transfer stands: the bytes of whole chunks (or the whole file) handed
// to its connection.
struct TargetPosition {
  CString address;
  std::int32_t position = 0;
};

// What a running transfer tells its owner.
struct StreamEvents {
  // Whenever the slowest target still in the transfer has handed over a further chunk: its
  // position, and where each target still in it stands, in the order of joining. The end of
  // the file comes only when every target has every byte handed over.
  std::function<void(std::int32_t slowest, std::span<const TargetPosition> targets)> progress;
  std::function<void(const serverSocket::LostTarget& target)> lost;  // a target was dropped
  // Asked between chunks and while the transfer waits (at least every 20 ms): true ends the
  // transfer there. The targets are then reset, never closed in order, so that none can take
  // what it has for a whole image; each is reported through `stopped`.
  std::function<bool()> stopRequested;
  std::function<void(const serverSocket::LostTarget& target)> stopped;
  // Each block of the file as it is read for the first time, before its chunks go out, in the
  // order of the file: every byte that is streamed passes here once, so that a digest of them
  // is that of the bytes sent (a target that lags may have a block read again, which does not
  // come here). A block that is held on from here is not read into again until let go.
  std::function<void(const std::shared_ptr<const FirmwareBlock>& block)> blockRead;
};

// Streams `file` (opened for reading, `total` bytes long, at most kLargestFirmware) to every
// target connection of `server` (none when null). Each target is handed the next chunk
// whenever its connection has room, whatever the others do. A target that fails (broken,
// reset, or stalled: its side acknowledged nothing for the stall limit while bytes waited for
// it) is dropped with a reset and reported; the others go on to the end. The transfer is over
// only when every target still in it has acknowledged every byte. The file is closed when the
// transfer got to its end.
StreamResult StreamFirmware(CFile& file, std::int32_t total, serverSocket* server, const StreamEvents& events = {});

}  // namespace update
