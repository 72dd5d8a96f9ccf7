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
    m_changed.wait(lock, [this] { return m_pending || m_ending; });
    if (m_ending) return;
    const FirmwareBlock* block = m_block.get();
    lock.unlock();
    m_hash.Add(block->bytes.data(), block->size);
    lock.lock();
    m_pending = false;
    m_changed.notify_all();
  }
}

void StreamHash::WaitIdle(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [this] { return !m_pending; });
}

void StreamHash::Add(std::shared_ptr<const FirmwareBlock> block) {
  {
    std::unique_lock lock(m_mutex);
    WaitIdle(lock);
    m_block = std::move(block);  // the block before is let go here, once hashed
    m_pending = true;
  }
  m_changed.notify_all();
}

QString StreamHash::Hex() {
  std::unique_lock lock(m_mutex);
  WaitIdle(lock);
  m_block.reset();
  return m_hash.Hex();
}

}  // namespace update
