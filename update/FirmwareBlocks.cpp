#include "update/FirmwareBlocks.h"

#include <algorithm>
#include <utility>

namespace update {

FirmwareBlocks::FirmwareBlocks(CFile& file, std::int64_t total,
                               std::function<void(const std::shared_ptr<const FirmwareBlock>&)> firstRead)
    : m_file(file), m_total(total), m_firstRead(std::move(firstRead)) {}

std::shared_ptr<const FirmwareBlock> FirmwareBlocks::At(std::int64_t position) {
  const std::int64_t start = position - position % kReadBlock;
  std::shared_ptr<FirmwareBlock>* spare = nullptr;
  for (auto& block : m_held) {
    // Also a block that no target holds any more is still good for a target that lags.
    if (block->start == start) return block;
    if (block.use_count() == 1 && !spare) spare = &block;
  }
  // Blocks that no target holds any more are let go, but one, which the read below reuses.
  if (!spare) {
    m_held.push_back(std::make_shared<FirmwareBlock>());
    m_held.back()->bytes.resize(kReadBlock);
    spare = &m_held.back();
  }
  std::shared_ptr<FirmwareBlock> block = *spare;
  std::erase_if(m_held, [&block](const auto& b) { return b.use_count() == 1 && b != block; });

  const UINT expected = static_cast<UINT>(std::min<std::int64_t>(kReadBlock, m_total - start));
  block->start = -1;  // until it holds what it should
  block->size = m_file.ReadAt(static_cast<std::uint64_t>(start), block->bytes.data(), kReadBlock);
  // Looked at after the read, so that a write that met the read is seen.
  if (block->size != expected || m_file.ChangedSinceOpen()) return nullptr;
  block->start = start;
  if (start == m_firstUnread) {
    if (m_firstRead) m_firstRead(block);
    m_firstUnread += block->size;
  }
  return block;
}

}  // namespace update
