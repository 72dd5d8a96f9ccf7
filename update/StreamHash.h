#pragma once
// The SHA-256 of a transfer's blocks, taken on a thread of its own, so that the thread that
// sends is not held up by it: it hashes blocks while their chunks go out. Given each block the
// first time the transfer reads it (StreamEvents::blockRead); the sending thread waits only
// when the hash is kAhead blocks behind (a hashing thread that the system has put aside for a
// moment holds up no one).

#include "update/FirmwareBlocks.h"
#include "update/FirmwareDigest.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace update {

class StreamHash {
public:
  StreamHash();
  ~StreamHash();
  StreamHash(const StreamHash&) = delete;
  StreamHash& operator=(const StreamHash&) = delete;

  // The next block of the file. The block is held until it has been hashed, and let go on
  // this thread (in a later call), so that the transfer reads into it again only after that.
  void Add(std::shared_ptr<const FirmwareBlock> block);
  // Lower-case hex of every block added, once they are all hashed.
  QString Hex();

  // Blocks handed over and not yet hashed, at most (a block is 64 KiB).
  static constexpr std::size_t kAhead = 8;

private:
  void Work();
  // Drops the blocks that have been hashed; with the lock held, on the owner's thread.
  void LetGoOfHashed();

  FirmwareHash m_hash;  // used by the worker only while it has a block
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // The blocks handed over in file order; the first m_hashed of them are hashed. Added to and
  // let go of by the owner only.
  std::deque<std::shared_ptr<const FirmwareBlock>> m_blocks;
  std::size_t m_hashed = 0;
  bool m_ending = false;
  std::thread m_worker;
};

}  // namespace update
