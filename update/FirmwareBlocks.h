#pragma once
// The firmware file in blocks that the targets of a transfer share: each target holds the
// block it is sending from, and a block lives only while a target holds it. Memory thus stays
// within a block a target whatever the file's size; a target that lags behind the others has
// its block read again (from the system's page cache, as a rule).

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace update {

inline constexpr UINT kReadBlock = 64 * 1024;

struct FirmwareBlock {
  std::int64_t start = -1;  // where in the file the block begins; -1 while it holds nothing
  UINT size = 0;            // bytes held
  std::vector<char> bytes;
};

class FirmwareBlocks {
public:
  // `file` is open for reading and `total` bytes long. `firstRead` (may be empty) is given
  // each block the first time it is read, in the order of the file, so that it sees every
  // byte once.
  FirmwareBlocks(CFile& file, std::int64_t total,
                 std::function<void(const std::shared_ptr<const FirmwareBlock>&)> firstRead);

  // The block that holds `position` (below `total`): one that a target holds already, or read
  // now. Null when the file is no longer what it was when it was opened: a read gave another
  // count than its length promised, or its size or times changed (CFile::ChangedSinceOpen).
  // Such a block never reaches `firstRead`. A read error throws the file's exception.
  std::shared_ptr<const FirmwareBlock> At(std::int64_t position);

private:
  CFile& m_file;
  std::int64_t m_total;
  std::function<void(const std::shared_ptr<const FirmwareBlock>&)> m_firstRead;
  std::int64_t m_firstUnread = 0;                      // blocks before it have been read once
  std::vector<std::shared_ptr<FirmwareBlock>> m_held;  // by some target, or free to be reused
};

}  // namespace update
