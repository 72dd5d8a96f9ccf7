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
  TransferError,   // there was no target to send to
  FileChanged,     // the file changed while it was sent; every target still in it was reset
  Stopped,         // stopRequested ended it; every target still in it was reset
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
  // A target's side has acknowledged the whole file, at that moment (`received` is the
  // file's length); the others go on. Its connection ends in order from then on.
  std::function<void(const serverSocket::LostTarget& target)> delivered;
  // Asked between chunks and while the transfer waits (at least every 20 ms): true ends the
  // transfer there. The targets that have not acknowledged the whole file are then reset,
  // never closed in order, so that none can take what it has for a whole image; each is
  // reported through `stopped`. Those that have it are closed in order.
  std::function<bool()> stopRequested;
  std::function<void(const serverSocket::LostTarget& target)> stopped;
  // The file changed while it was being sent (its size, its times, or a read that gave
  // another count than its length): every target still in the transfer is reset and reported
  // here; those that had acknowledged the whole file before keep it.
  std::function<void(const serverSocket::LostTarget& target)> fileChanged;
  // true: what a target sends during the transfer is read as it comes (at least every 50 ms)
  // and handed to the server's owner, one line a read, as after the transfer; false: it waits
  // for the program's loop once the transfer is over.
  bool readTargetText = false;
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
// only when every target still in it has acknowledged every byte. The file is looked at after
// every read and before a target is found complete: once it is no longer what it was when it
// was opened, the transfer ends with FileChanged. The file is closed when the transfer got to
// its end.
StreamResult StreamFirmware(CFile& file, std::int32_t total, serverSocket* server, const StreamEvents& events = {});

}  // namespace update
