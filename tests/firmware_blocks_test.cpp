// The firmware's shared blocks and the SHA-256 taken of them on a thread of its own: targets
// that walk the file at different paces, and blocks that are read into again as soon as no
// one holds them, must still give the hash of the file's bytes.
#include "support/QtPrinting.h"
#include "update/FirmwareBlocks.h"
#include "update/FirmwareDigest.h"
#include "update/StreamHash.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(20261216);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

QString HashOf(const std::string& bytes) {
  update::FirmwareHash hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Hex();
}

// Known SHA-256 values (FIPS 180-2's examples), with the bytes handed over in pieces of several
// sizes, and a hex taken on the way that must leave the hash open for the rest.
TEST(FirmwareHash, GivesTheKnownDigestsHoweverTheBytesArePieced) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t piece;  // 0: all at once
    const char* sha256;
  };
  const Case cases[] = {
      {"nothing", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks, a byte at a time", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a, 4096 at a time", std::string(1000000, 'a'), 4096,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"a million a, at once", std::string(1000000, 'a'), 0,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    update::FirmwareHash hash;
    const std::size_t piece = c.piece == 0 ? std::max<std::size_t>(c.bytes.size(), 1) : c.piece;
    for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
      hash.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      if (at == 0) hash.Hex();  // taken on the way: changes nothing
    }
    EXPECT_EQ(hash.Hex(), QString::fromLatin1(c.sha256));
    EXPECT_EQ(hash.Hex(), QString::fromLatin1(c.sha256)) << "asked twice";
  }
}

// One target's walk through the file: where it stands and the block it sends from.
struct Walker {
  std::int64_t position = 0;
  std::int64_t step = 0;
  std::shared_ptr<const update::FirmwareBlock> block;
};

TEST(FirmwareBlocks, TheHashTakenBesideTheTransferIsThatOfEveryByteOnce) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::int64_t> steps;  // bytes each target takes a turn (less than a block, as chunks are)
  };
  const Case cases[] = {
      {"one target, 4096 bytes a turn", 3 * update::kReadBlock + 1808, {4096}},
      {"one target, a block exactly", 2 * update::kReadBlock, {4096}},
      {"a file smaller than a chunk", 100, {4096}},
      {"four targets at four paces", 40 * update::kReadBlock + 7, {4096, 4096 * 3, 1000, 60000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const std::string bytes = RandomBytes(c.size);
    const QString path = dir.filePath("image.bin");
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    CFile file(path, CFile::modeRead | CFile::typeBinary);
    const auto total = static_cast<std::int64_t>(c.size);
    update::StreamHash hash;
    std::int64_t firstReads = 0;
    update::FirmwareBlocks blocks(file, total, [&](const std::shared_ptr<const update::FirmwareBlock>& block) {
      EXPECT_EQ(block->start, firstReads);
      firstReads += block->size;
      hash.Add(block);
    });
    std::vector<Walker> walkers;
    for (std::int64_t step : c.steps) walkers.push_back({0, step, nullptr});
    for (bool moved = true; moved;) {
      moved = false;
      for (Walker& w : walkers) {
        if (w.position >= total) continue;
        if (!w.block || w.position >= w.block->start + w.block->size) {
          w.block.reset();
          w.block = blocks.At(w.position);
          ASSERT_NE(w.block, nullptr);
        }
        // What the target sends is what the file holds there.
        ASSERT_EQ(w.block->bytes[static_cast<std::size_t>(w.position - w.block->start)],
                  bytes[static_cast<std::size_t>(w.position)]);
        w.position = std::min(total, w.position + w.step);
        moved = true;
      }
    }
    for (Walker& w : walkers) w.block.reset();
    EXPECT_EQ(firstReads, total);
    EXPECT_EQ(hash.Hex(), HashOf(bytes));
  }
}

TEST(FirmwareBlocks, AHashThatGotNoBlockIsThatOfNothing) {
  update::StreamHash hash;
  EXPECT_EQ(hash.Hex(), HashOf({}));
}

}  // namespace
