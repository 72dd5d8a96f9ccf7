/*
 * The owner's thread queues blocks and one worker hashes them in the order added; m_mutex guards
 * the queue, the count and the ending flag, and m_changed wakes both sides.
 */
#include "update/StreamHash.h"

#include <utility>

namespace update {

StreamHash::StreamHash() : m_worker([this] { Work(); }) {}

StreamHash::~StreamHash() {
  {
    const std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

void StreamHash::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_hashed < m_blocks.size() || m_ending; });
    // Ending comes before waiting blocks: destruction leaves those unhashed instead of working
    // through them.
    if (m_ending) return;
    // The owner lets go only of blocks before this one, so it stays while it is hashed.
    const FirmwareBlock* block = m_blocks[m_hashed].get();
    // Unlocked while hashing, so that Add can queue further blocks meanwhile.
    lock.unlock();
    m_hash.Add(block->bytes.data(), block->size);
    lock.lock();
    ++m_hashed;
    m_changed.notify_all();
  }
}

void StreamHash::LetGoOfHashed() {
  m_blocks.erase(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(m_hashed));
  m_hashed = 0;
}

void StreamHash::Add(std::shared_ptr<const FirmwareBlock> block) {
  {
    std::unique_lock lock(m_mutex);
    // With 10 blocks held and 2 of them hashed, 8 are waiting, so this blocks until one more is
    // hashed.
    m_changed.wait(lock, [this] { return m_blocks.size() - m_hashed < kAhead; });
    LetGoOfHashed();
    m_blocks.push_back(std::move(block));
  }
  m_changed.notify_all();
}

QString StreamHash::Hex() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_hashed == m_blocks.size(); });
  LetGoOfHashed();
  return m_hash.Hex();
}

}  // namespace update
