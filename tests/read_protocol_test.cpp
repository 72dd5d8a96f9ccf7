// Reading one register: the request frame, the gathering of its reply and its judgement, as
// byte tables; the snapshot's text.
#include "batch/CheckedBatch.h"
#include "batch/ReadProtocol.h"
#include "support/QtPrinting.h"
#include "support/ReplyPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using batch::Verdict;

TEST(ReadRequest, EncodesItsTransactionTheLow16BitsOfTheRegisterAndACountOfOne) {
  const struct {
    std::int32_t reg;
    std::uint16_t transaction;
    Bytes expected;
  } cases[] = {
      {300, 1, {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x01, 0x2C, 0x00, 0x01}},
      {4101, 0x1234, {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x10, 0x05, 0x00, 0x01}},
      {70000, 0xFFFF, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x11, 0x70, 0x00, 0x01}},
      {-1, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reg));
    const batch::Request r = batch::EncodeReadRegister(c.reg, c.transaction);
    EXPECT_EQ(Bytes(r.begin(), r.end()), c.expected);
  }
}

// Which frame answers which request, and how much of a frame that does not is taken to drop
// it whole: a read takes only its own transaction; a write (transaction 0) anything but a late
// reply to one of the link's reads (here 1 to 7), so that without reads it takes any frame.
TEST(ReplyOwner, AReadTakesItsOwnTransactionAWriteAllButALateReadReply) {
  const batch::Request read7 = batch::EncodeReadRegister(4101, 7);
  const batch::Request write = batch::EncodeWriteRegister(4101, 500);
  const struct {
    const char* name;
    batch::Request request;
    Bytes head;  // the frame's first bytes, up to its function code at least
    std::uint16_t lastRead;
    bool answers;
    std::size_t missingToDrop;  // of a frame that does not answer
  } cases[] = {
      {"read, its own reply", read7, {0, 7, 0, 0, 0, 5, 1, 3}, 7, true, 0},
      {"read, its own exception", read7, {0, 7, 0, 0, 0, 3, 1, 0x83}, 7, true, 0},
      {"read, an earlier read's reply", read7, {0, 6, 0, 0, 0, 5, 1, 3}, 7, false, 3},
      {"read, an earlier read's exception", read7, {0, 6, 0, 0, 0, 3, 1, 0x83}, 7, false, 1},
      {"read, a write's echo repeated", read7, {0, 0, 0, 0, 0, 6, 1, 6, 0x10}, 7, false, 3},
      {"read, a reply of transaction 0x0107", read7, {1, 7, 0, 0, 0, 5, 1, 3}, 7, false, 3},
      {"write, its echo", write, {0, 0, 0, 0, 0, 6, 1, 6}, 7, true, 0},
      {"write, an echo under another id", write, {0, 9, 0, 0, 0, 6, 1, 6}, 7, true, 0},
      {"write, its exception", write, {0, 0, 0, 0, 0, 3, 1, 0x86}, 7, true, 0},
      {"write, a late read reply", write, {0, 3, 0, 0, 0, 5, 1, 3, 2}, 7, false, 2},
      {"write, a late read exception", write, {0, 3, 0, 0, 0, 3, 1, 0x83}, 7, false, 1},
      {"write, a reply of function 3 under id 0", write, {0, 0, 0, 0, 0, 5, 1, 3}, 7, true, 0},
      {"write, function 3 under an id no read had", write, {0, 8, 0, 0, 0, 5, 1, 3}, 7, true, 0},
      {"write, function 3 on a link without reads", write, {0, 3, 0, 0, 0, 5, 1, 3}, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch::AnswersRequest(c.request, c.head, c.lastRead), c.answers);
    if (!c.answers) {
      EXPECT_EQ(batch::OtherFrameBytesMissing(c.head), c.missingToDrop);
    }
  }
}

// The reply of a read of register 300 that holds `value`, with bytes changed where a case
// says so.
Bytes Reply(std::uint16_t value) {
  return {0x00,
          0x00,
          0x00,
          0x00,
          0x00,
          0x05,
          0x01,
          0x03,
          0x02,
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value & 0xFF)};
}

Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// What a PCS sends for one read, gathered in pieces of every size as the exchange gathers it
// (each receive asks for what the read's gathering says), then judged or found short.
TEST(ReadReply, JudgesElevenBytesOrNineOfAnExceptionWhateverTheLengthFieldSays) {
  enum Outcome { Judged, ShortFrame, CutShort };
  const struct {
    const char* name;
    Bytes sent;
    Outcome outcome;
    std::size_t taken;  // bytes read from what was sent
    Verdict verdict;
    std::uint16_t value;  // when confirmed
  } cases[] = {
      {"whole reply", Reply(1000), Judged, 11, Verdict::Confirmed, 1000},
      {"largest value", Reply(65535), Judged, 11, Verdict::Confirmed, 65535},
      {"length field 0", With(Reply(7), 5, 0), Judged, 11, Verdict::Confirmed, 7},
      {"length field 6", With(Reply(7), 5, 6), Judged, 11, Verdict::Confirmed, 7},
      {"length field FFFF", With(With(Reply(7), 4, 0xFF), 5, 0xFF), Judged, 11, Verdict::Confirmed, 7},
      {"reply and stray bytes", Bytes{0, 0, 0, 0, 0, 5, 1, 3, 2, 0, 9, 0x55, 0x55}, Judged, 11, Verdict::Confirmed, 9},
      {"refusal in byte 2", With(Reply(0), 2, 0x02), Judged, 11, Verdict::WrongRegister, 0},
      {"not in remote mode in byte 2", With(Reply(0), 2, 0xF0), Judged, 11, Verdict::NotInRemoteMode, 0},
      {"exception", Bytes{0, 0, 0, 0, 0, 3, 1, 0x83, 0x02}, Judged, 9, Verdict::WrongRegister, 0},
      {"exception of another function", Bytes{0, 0, 0, 0, 0, 3, 1, 0x86, 0x03}, Judged, 9, Verdict::ExceedingRange, 0},
      {"exception, device failure", Bytes{0, 0, 0, 0, 0, 3, 1, 0x83, 0x04}, Judged, 9, Verdict::SettingFailed, 0},
      {"wrong function", With(Reply(7), 7, 0x06), Judged, 11, Verdict::Invalid, 0},
      {"echo of a write", Bytes{0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 0, 7}, Judged, 11, Verdict::Invalid, 0},
      {"byte count 4", With(Reply(7), 8, 4), Judged, 11, Verdict::Invalid, 0},
      {"byte count 0", With(Reply(7), 8, 0), Judged, 11, Verdict::Invalid, 0},
      {"shortest frame", Bytes{0, 0, 0, 0, 0, 2, 1, 3}, ShortFrame, 8, Verdict::Invalid, 0},
      {"10-byte frame", Bytes{0, 0, 0, 0, 0, 4, 1, 3, 2, 0}, ShortFrame, 10, Verdict::Invalid, 0},
      {"reply but one byte", Bytes{0, 0, 0, 0, 0, 5, 1, 3, 2, 0}, CutShort, 10, Verdict::Invalid, 0},
      {"header only", Bytes{0, 0, 0, 0, 0, 5, 1}, CutShort, 7, Verdict::Invalid, 0},
      {"nothing", Bytes{}, CutShort, 0, Verdict::Invalid, 0},
  };
  const batch::Request request = batch::EncodeReadRegister(300, 1);
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.sent.size(), 1); ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
      const Bytes got = kelvane::test::GatherInPieces(
          c.sent, piece, [&](const Bytes& b) { return batch::ReplyBytesMissingFor(request, b); });
      ASSERT_EQ(got.size(), c.taken);
      const batch::ReadVerdict read = batch::JudgeReadReply(got);
      if (c.outcome == Judged) {
        EXPECT_EQ(batch::ReadReplyBytesMissing(got), 0u);
        EXPECT_EQ(read.verdict, c.verdict);
        EXPECT_EQ(read.value, c.value);
      } else {
        EXPECT_NE(batch::ReadReplyBytesMissing(got), 0u);
        EXPECT_EQ(batch::IsShortFrame(got), c.outcome == ShortFrame);
        EXPECT_EQ(read.verdict, Verdict::Invalid);
      }
    }
  }
}

// The write's gathering is not changed by the read's: a write's echo is still twelve bytes.
TEST(ReadReply, GatheringFollowsTheRequestsFunction) {
  const Bytes echoHead{0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3};
  EXPECT_EQ(batch::ReplyBytesMissingFor(batch::EncodeWriteRegister(300, 1000), echoHead), 1u);
  EXPECT_EQ(batch::ReplyBytesMissingFor(batch::EncodeReadRegister(300, 1), echoHead), 0u);
}

// A refusal in words, the same for a read ("it") and a write (its value), whether the PCS put
// its code in byte 2 or sent a standard exception reply.
TEST(RefusalText, NamesTheCauseOfEachCode) {
  const struct {
    bool exception;
    std::uint8_t code;
    std::optional<std::int32_t> value;
    std::string expected;
  } cases[] = {
      {false, 0x02, std::nullopt, "the PCS refused it (illegal data address)"},
      {false, 0x03, 70000, "the PCS refused 70000 (illegal data value)"},
      {false, 0xF0, 500, "the PCS refused 500 (not in remote mode)"},
      {false, 0x01, 500, "the PCS refused 500 (failure code 0x01)"},
      {false, 0x7F, std::nullopt, "the PCS refused it (failure code 0x7f)"},
      {true, 0x01, std::nullopt, "the PCS refused it (illegal function)"},
      {true, 0x02, 1, "the PCS refused 1 (illegal data address)"},
      {true, 0x03, -1, "the PCS refused -1 (illegal data value)"},
      {true, 0x04, 1, "the PCS refused 1 (server device failure)"},
      {true, 0x06, 1, "the PCS refused 1 (server device busy)"},
      {true, 0x0B, 1, "the PCS refused 1 (gateway target device failed to respond)"},
      {true, 0xF0, 1, "the PCS refused 1 (not in remote mode)"},
      {true, 0x07, 1, "the PCS refused 1 (exception code 0x07)"},
      {true, 0x00, 1, "the PCS refused 1 (exception code 0x00)"},
      {true, 0x0C, 1, "the PCS refused 1 (exception code 0x0c)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(batch::RefusalText({c.exception, c.code}, c.value).toStdString(), c.expected)
        << int(c.code) << (c.exception ? " exception" : " failure");
}

TEST(ReadMessages, NotKeptNamesTheRegisterLine) {
  EXPECT_EQ(batch::NotKeptMessage(QStringLiteral("4101"), 7, 500).toStdString(), "4101 holds 7 after writing 500");
  EXPECT_EQ(batch::NotKeptMessage(QString(40, QLatin1Char('9')), 0, 1).toStdString(),
            "99999999999999999999999999999999… holds 0 after writing 1");
}

// The snapshot is a batch file of the registers' numbers and the values read, CR LF ended,
// whatever the batch file's register lines looked like.
TEST(Snapshot, RegisterNumbersAndValuesWithCrLf) {
  const std::vector<batch::Pair> pairs = {
      {1, QStringLiteral("4100"), 4100, 1},
      {3, QStringLiteral(" 4101 kW"), 4101, 2},
      {5, QStringLiteral("0"), 0, 3},
  };
  const std::vector<std::uint16_t> values = {0, 65535, 12};
  EXPECT_EQ(batch::SnapshotText(pairs, values).toStdString(), "4100\r\n0\r\n4101\r\n65535\r\n0\r\n12\r\n");
}

}  // namespace
