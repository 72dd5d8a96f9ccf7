#pragma once
// The firmware transfer: a file goes to every target connection of the update server,
// unchanged, in chunks of 4096 bytes.

#include "platform/File.h"
#include "update/ServerSocket.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace update {

inline constexpr UINT kChunkSize = 4096;
inline constexpr UINT kReadBlock = 16 * kChunkSize;
// Lengths, positions and the progress range are signed 32-bit counts.
inline constexpr std::uint64_t kLargestFirmware = std::numeric_limits<std::int32_t>::max();

enum class StreamResult {
  Delivered,       // every target that took part acknowledged every byte
  ConnectionDown,  // one target or more was lost; the others have had the whole file
  TransferError,   // the file changed length since it was opened, or there was no target to send to
  Stopped,         // stopRequested ended it between chunks; every target was dropped with a reset
};

// What a running transfer tells its owner.
struct StreamEvents {
  std::function<void(std::int32_t sent)> progress;  // after each chunk
  // Each block of the file as it was read, before its chunks go out: what is streamed, in
  // order, so that its digest is that of the bytes sent (the file is read only once).
  std::function<void(const char* data, UINT size)> blockRead;
  std::function<void(const serverSocket::LostTarget& target)> lost;  // a target was dropped
  // Asked before each chunk and before the wait for the last acknowledgements: true ends
  // the transfer there. The targets are then reset, never closed in order, so that none can
  // take what it has for a whole image; each is reported through `stopped`.
  std::function<bool()> stopRequested;
  std::function<void(const serverSocket::LostTarget& target)> stopped;
};

// Streams `file` (opened for reading, `total` bytes long, at most kLargestFirmware) to every
// target connection of `server` (none when null). A target that fails is dropped with a reset
// and reported; the others go on to the end. The transfer is over only when every target has
// acknowledged every byte. The file is closed when it was read to its end.
StreamResult StreamFirmware(CFile& file, std::int32_t total, serverSocket* server, const StreamEvents& events = {});

}  // namespace update
