#pragma once
// The SHA-256 of a transfer's blocks, taken on a thread of its own, so that the thread that
// sends is not held up by it: it hashes a block while that block's chunks go out. Given each
// block the first time the transfer reads it (StreamEvents::blockRead); the sending thread
// waits only when a block comes before the one before it has been hashed.

#include "update/FirmwareBlocks.h"
#include "update/FirmwareDigest.h"

#include <QString>

#include <condition_variable>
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
  // this thread, so that the transfer can read into it again.
  void Add(std::shared_ptr<const FirmwareBlock> block);
  // Lower-case hex of every block added, once they are all hashed.
  QString Hex();

private:
  void Work();
  // Until the block handed last has been hashed; with the lock held.
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  FirmwareHash m_hash;  // used by the worker only while it has a block
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::shared_ptr<const FirmwareBlock> m_block;  // the block handed last; set and let go by the owner only
  bool m_pending = false;                        // m_block waits to be hashed
  bool m_ending = false;
  std::thread m_worker;
};

}  // namespace update
