// The batch's numbers, request frames, reply gathering and reply judging, as byte tables.
#include "support/QtPrinting.h"
#include "batch/BatchProtocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>


namespace {

using Bytes = std::vector<std::uint8_t>;
using batch::ReplyProgress;
using batch::Verdict;

TEST(BatchAtoi, ReadsLeadingNumberLikeAtoi) {
  const struct {
    std::string line;
    std::int32_t expected;
  } cases[] = {
      {"300", 300},
      {"100 kW", 100},
      {"+5", 5},
      {"-12", -12},
      {"", 0},
      {"abc", 0},
      {"kW 100", 0},
      {"  42", 42},
      {"\t-7", -7},
      {"\v\f\r 9", 9},
      {"-", 0},
      {"+", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"4101\r", 4101},
      {"007", 7},
      {"1e3", 1},
      {"12.9", 12},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999", -2147483647 - 1},
      {"000000000000000000000065535", 65535},
      {std::string("12\0" "34", 5), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    EXPECT_EQ(batch::ParseAtoi(std::string_view(c.line)), c.expected);
    EXPECT_EQ(batch::ParseAtoi(QString::fromStdString(c.line)), c.expected);
  }
}

TEST(BatchRequest, EncodesLow16BitsBigEndian) {
  const struct {
    std::int32_t reg, value;
    Bytes expected;
  } cases[] = {
      {300, 1000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x01, 0x2C, 0x03, 0xE8}},
      {70000, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x11, 0x70, 0x00, 0x01}},
      {4101, 65536, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x10, 0x05, 0x00, 0x00}},
      {0, -1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x00, 0xFF, 0xFF}},
      {-1, 65535, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-2147483647 - 1, 2147483647, {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reg) + " / " + std::to_string(c.value));
    const batch::Request r = batch::EncodeWriteRegister(c.reg, c.value);
    EXPECT_EQ(Bytes(r.begin(), r.end()), c.expected);
  }
}

// The echo that a PCS sends back for a request, with bytes changed where a case says so.
Bytes Echo(std::int32_t reg, std::int32_t value) {
  const batch::Request r = batch::EncodeWriteRegister(reg, value);
  return Bytes(r.begin(), r.end());
}

TEST(BatchReply, GathersFramesByTheirLengthField) {
  const struct {
    const char* name;
    Bytes received;
    ReplyProgress::State state;
    std::size_t bytes;
  } cases[] = {
      {"nothing yet", {}, ReplyProgress::State::NeedMore, 8},
      {"length field not yet there", {0, 0, 0, 0, 0}, ReplyProgress::State::NeedMore, 3},
      {"header of an echo", {0, 0, 0, 0, 0, 6}, ReplyProgress::State::NeedMore, 6},
      {"echo but one byte", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3}, ReplyProgress::State::NeedMore, 1},
      {"whole echo", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3, 0xE8}, ReplyProgress::State::Complete, 12},
      {"echo and a stray byte", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3, 0xE8, 0}, ReplyProgress::State::Complete, 12},
      {"exception reply", {0, 0, 0, 0, 0, 3, 1, 0x86, 2}, ReplyProgress::State::Complete, 9},
      {"shortest frame", {0, 0, 0, 0, 0, 2, 1, 6}, ReplyProgress::State::Complete, 8},
      {"longest frame, header only", {0, 0, 0, 0, 0, 254, 1}, ReplyProgress::State::NeedMore, 253},
      {"length 0", {0, 0, 0, 0, 0, 0}, ReplyProgress::State::Invalid, 0},
      {"length 1", {0, 0, 0, 0, 0, 1, 1}, ReplyProgress::State::Invalid, 0},
      {"length 255", {0, 0, 0, 0, 0, 255, 1}, ReplyProgress::State::Invalid, 0},
      {"length 0x0106", {0, 0, 0, 0, 1, 6, 1, 6, 1, 0x2C, 3, 0xE8}, ReplyProgress::State::Invalid, 0},
      {"length 0xFFFF", {0, 0, 0, 0, 0xFF, 0xFF}, ReplyProgress::State::Invalid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplyProgress p = batch::GatherReply(c.received);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.bytes, c.bytes);
  }
}

// A reply that arrives in pieces of every size: gathering by what GatherReply asks for
// completes it exactly at its end, never asking for a byte beyond it.
TEST(BatchReply, GathersAReplyThatArrivesInPieces) {
  const Bytes replies[] = {Echo(300, 1000), Bytes {0, 0, 0, 0, 0, 3, 1, 0x86, 3}};
  for (const Bytes& reply : replies) {
    for (std::size_t piece = 1; piece <= reply.size(); ++piece) {
      SCOPED_TRACE("reply of " + std::to_string(reply.size()) + " bytes in pieces of " + std::to_string(piece));
      Bytes got;
      ReplyProgress p = batch::GatherReply(got);
      while (p.state == ReplyProgress::State::NeedMore) {
        ASSERT_LE(got.size() + p.bytes, reply.size()) << "asks for bytes beyond the frame";
        const std::size_t take = std::min({piece, p.bytes, reply.size() - got.size()});
        got.insert(got.end(), reply.begin() + static_cast<long>(got.size()),
                   reply.begin() + static_cast<long>(got.size() + take));
        p = batch::GatherReply(got);
      }
      EXPECT_EQ(p.state, ReplyProgress::State::Complete);
      EXPECT_EQ(p.bytes, reply.size());
      EXPECT_EQ(got, reply);
    }
  }
}

Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(BatchReply, JudgesTheEchoedValueAndTheFailureCode) {
  const Bytes echo = Echo(300, 1000);
  const struct {
    const char* name;
    Bytes reply;
    std::int32_t value;
    Verdict verdict;
  } cases[] = {
      {"echo confirms", echo, 1000, Verdict::Confirmed},
      {"0 confirms 0", Echo(300, 0), 0, Verdict::Confirmed},
      {"65535 confirms 65535", Echo(300, 65535), 65535, Verdict::Confirmed},
      {"65536 is sent as 0 and never confirmed", Echo(300, 65536), 65536, Verdict::SettingFailed},
      {"-1 is sent as FFFF and never confirmed", Echo(300, -1), -1, Verdict::SettingFailed},
      // Only bytes 10-11 decide; everything else may differ.
      {"transaction differs", With(echo, 0, 0x12), 1000, Verdict::Confirmed},
      {"protocol byte 2 set", With(echo, 2, 0xF0), 1000, Verdict::Confirmed},
      {"unit differs", With(echo, 6, 0x07), 1000, Verdict::Confirmed},
      {"function differs", With(echo, 7, 0x10), 1000, Verdict::Confirmed},
      {"register differs", With(echo, 8, 0x7F), 1000, Verdict::Confirmed},
      {"longer frame", Bytes {0, 0, 0, 0, 0, 8, 1, 6, 1, 0x2C, 3, 0xE8, 9, 9}, 1000, Verdict::Confirmed},
      // Failure codes in byte 2 when the value differs.
      {"byte 2 F0", With(With(echo, 11, 0xE9), 2, 0xF0), 1000, Verdict::NotInRemoteMode},
      {"byte 2 02", With(With(echo, 11, 0xE9), 2, 0x02), 1000, Verdict::WrongRegister},
      {"byte 2 03", With(With(echo, 11, 0xE9), 2, 0x03), 1000, Verdict::ExceedingRange},
      {"byte 2 00", With(echo, 10, 0x00), 1000, Verdict::SettingFailed},
      {"byte 2 01", With(With(echo, 10, 0x00), 2, 0x01), 1000, Verdict::SettingFailed},
      {"byte 2 FF", With(With(echo, 10, 0x00), 2, 0xFF), 1000, Verdict::SettingFailed},
      // Standard exception replies: the code comes from byte 8, even with byte 2 set.
      {"exception 02", {0, 0, 0, 0, 0, 3, 1, 0x86, 0x02}, 1000, Verdict::WrongRegister},
      {"exception 03", {0, 0, 0, 0, 0, 3, 1, 0x86, 0x03}, 1000, Verdict::ExceedingRange},
      {"exception F0", {0, 0, 0, 0, 0, 3, 1, 0x86, 0xF0}, 1000, Verdict::NotInRemoteMode},
      {"exception 04", {0, 0, 0, 0, 0, 3, 1, 0x86, 0x04}, 1000, Verdict::SettingFailed},
      {"exception 01, byte 2 says 02", {0, 0, 2, 0, 0, 3, 1, 0x86, 0x01}, 1000, Verdict::SettingFailed},
      {"exception of 12 bytes never confirms", {0, 0, 0, 0, 0, 6, 1, 0x86, 0x02, 0, 0x03, 0xE8}, 1000,
       Verdict::WrongRegister},
      // Frames that can neither confirm nor refuse.
      {"exception without its code", {0, 0, 0, 0, 0, 2, 1, 0x86}, 1000, Verdict::Invalid},
      {"short frame, not an exception", {0, 0, 0, 0, 0, 3, 1, 0x06, 0x02}, 1000, Verdict::Invalid},
      {"11-byte frame", {0, 0, 0, 0, 0, 5, 1, 6, 1, 0x2C, 3}, 1000, Verdict::Invalid},
      {"truncated echo", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3}, 1000, Verdict::Invalid},
      {"echo with a stray byte", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3, 0xE8, 0}, 1000, Verdict::Invalid},
      {"length 0", {0, 0, 0, 0, 0, 0, 1, 6, 1, 0x2C, 3, 0xE8}, 1000, Verdict::Invalid},
      {"length 255", With(echo, 5, 0xFF), 1000, Verdict::Invalid},
      {"nothing", {}, 1000, Verdict::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch::JudgeReply(c.reply, c.value), c.verdict);
  }
}

TEST(BatchMessages, TextsNameTheRegisterLine) {
  const QString line = QStringLiteral("4101");
  const struct {
    QString actual;
    const char* expected;
  } cases[] = {
      {batch::VerdictMessage(Verdict::Confirmed, line), ""},
      {batch::VerdictMessage(Verdict::NotInRemoteMode, line), "PCS is not in remote mode"},
      {batch::VerdictMessage(Verdict::WrongRegister, line), "4101Wrong register"},
      {batch::VerdictMessage(Verdict::ExceedingRange, line), "4101Exeeding data range"},
      {batch::VerdictMessage(Verdict::SettingFailed, line), "Parameter setting failed"},
      {batch::VerdictMessage(Verdict::Invalid, line), "Invalid reply from PCS (register 4101)"},
      {batch::VerdictMessage(Verdict::WrongRegister, QStringLiteral(" 4101 kW")), " 4101 kWWrong register"},
      {batch::VerdictMessage(Verdict::ExceedingRange, QString()), "Exeeding data range"},
      {batch::NoReplyMessage(line), "No reply from PCS (register 4101)"},
      {batch::ConnectionLostMessage(line), "Connection to PCS lost (register 4101)"},
      {batch::InvalidReplyMessage(line), "Invalid reply from PCS (register 4101)"},
      {batch::NoReplyMessage(QStringLiteral("%1 %2")), "No reply from PCS (register %1 %2)"},
      {batch::SettingCompleteMessage(), "Parameter setting complete"},
      {batch::NoDatabaseMessage(), "No database added"},
      {batch::NotConnectedMessage(), "Not connected to PCS: press Connect first."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
}

}  // namespace
