// Reading one register: the request frame, the gathering of its reply and its judgement, as
// byte tables; the snapshot's text.
#include "batch/CheckedBatch.h"
#include "batch/ReadProtocol.h"
#include "support/ReplyPieces.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using batch::Verdict;

TEST(ReadRequest, EncodesLow16BitsOfTheRegisterAndACountOfOne) {
  const struct {
    std::int32_t reg;
    Bytes expected;
  } cases[] = {
      {300, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x01, 0x2C, 0x00, 0x01}},
      {4101, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x10, 0x05, 0x00, 0x01}},
      {70000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x11, 0x70, 0x00, 0x01}},
      {-1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reg));
    const batch::Request r = batch::EncodeReadRegister(c.reg);
    EXPECT_EQ(Bytes(r.begin(), r.end()), c.expected);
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
  const batch::Request request = batch::EncodeReadRegister(300);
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
  EXPECT_EQ(batch::ReplyBytesMissingFor(batch::EncodeReadRegister(300), echoHead), 0u);
}

TEST(ReadMessages, TextsNameTheRegisterLine) {
  const QString line = QStringLiteral("4101");
  const struct {
    QString got;
    std::string expected;
  } cases[] = {
      {batch::ReadRefusedMessage(Verdict::WrongRegister, line), "4101Wrong register"},
      {batch::ReadRefusedMessage(Verdict::NotInRemoteMode, line), "PCS is not in remote mode"},
      {batch::ReadRefusedMessage(Verdict::SettingFailed, line), "Parameter reading failed (register 4101)"},
      {batch::ReadRefusedMessage(Verdict::ExceedingRange, line), "Parameter reading failed (register 4101)"},
      {batch::NotKeptMessage(line, 7, 500), "4101 holds 7 after writing 500"},
      {batch::NotKeptMessage(QString(40, QLatin1Char('9')), 0, 1),
       "99999999999999999999999999999999… holds 0 after writing 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.toStdString(), c.expected);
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
