// The batch's numbers, request frames, reply gathering and reply judging, as byte tables.
#include "batch/BatchFile.h"
#include "batch/BatchProtocol.h"
#include "support/QtPrinting.h"
#include "support/ReplyPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using batch::Verdict;

// The cases pin these rules: leading white space is skipped, one sign may stand directly before
// the digits, and reading stops at the first other character. Without digits in that place the
// result is 0, so "+-3" and "- 3" both give 0. Numbers beyond 32 bits stop at the nearest limit
// instead of wrapping: "2147483648" gives 2147483647.
TEST(BatchAtoi, ReadsLeadingNumberLikeAtoi) {
  const struct {
    // A std::string keeps bytes behind a NUL. The last case passes its length, 5, because the
    // literal would otherwise end at the NUL, and it is split in two because "\034" would be read
    // as one octal escape.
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
      {std::string("12\0"
                   "34",
                   5),
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    // Both overloads run on the same text and must agree. The QString is built from the string's
    // full length, so the embedded NUL reaches that overload too.
    EXPECT_EQ(batch::ParseAtoi(std::string_view(c.line)), c.expected);
    EXPECT_EQ(batch::ParseAtoi(QString::fromStdString(c.line)), c.expected);
  }
}

// Register and value are each cut to their low 16 bits and written high byte first, with no range
// check here. For example 70000 is 0x11170, so bytes 8-9 become 11 70, and the value 65536 becomes
// 00 00. The first eight bytes are the same for every case.
TEST(BatchRequest, EncodesLow16BitsBigEndian) {
  const struct {
    // Both are 32 bits wide so that numbers outside 0..65535 reach the encoder unchanged.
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
  // A PCS confirms a write by repeating the request, so the encoder itself supplies the reply. The
  // echoed value therefore lies in bytes 10-11, where JudgeReply looks for it.
  const batch::Request r = batch::EncodeWriteRegister(reg, value);
  return Bytes(r.begin(), r.end());
}

// The frame is taken by value, so the caller's copy stays as it was and calls can be nested:
// With(With(echo, 11, 0xE9), 2, 0x02) changes two bytes of one copy. The index must lie inside the
// frame, as it is not checked.
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The echo of 300 / 1000 with its length field (bytes 4-5) set to `length` and, for lengths
// beyond 6, followed by as many bytes as that field counts.
Bytes EchoWithLength(std::size_t length) {
  const Bytes echo = Echo(300, 1000);
  // The field counts the bytes behind itself, which start at byte 6. Length 256 thus makes a frame
  // of 262 bytes, while length 5 would make 11 and is raised to the 12 of the echo, so the field
  // then counts less than is sent.
  Bytes b(std::max(echo.size(), 6 + length), 0x55);
  std::copy(echo.begin(), echo.end(), b.begin());
  // The field is big-endian: 256 is stored as 01 00. This overwrites the length 6 that came with
  // the echo.
  b[4] = static_cast<std::uint8_t>(length >> 8);
  b[5] = static_cast<std::uint8_t>(length);
  return b;
}

// What a PCS sends for one request, gathered in pieces of every size as the batch gathers it
// (each receive asks for what ReplyBytesMissing says), then judged or found short.
TEST(BatchReply, JudgesTwelveBytesOrNineOfAnExceptionWhateverTheLengthFieldSays) {
  // Judged means that a whole reply was gathered. The other two tell why one was not: in
  // ShortFrame the frame is complete by its own length field but too small, in CutShort the bytes
  // ran out before the frame did. The same 11 bytes are a ShortFrame with length field 5 (6 + 5 =
  // 11) and CutShort with length field 6 (6 + 6 = 12).
  enum Outcome { Judged, ShortFrame, CutShort };
  const struct {
    const char* name;
    Bytes sent;
    Outcome outcome;
    // This can be less than what was sent: 12 of the 262-byte frame, and 9 of a 12-byte frame
    // whose function byte has its top bit set, which marks an exception.
    std::size_t taken;  // bytes read from what was sent
    Verdict verdict;    // when judged, for the value 1000
  } cases[] = {
      {"echo", Echo(300, 1000), Judged, 12, Verdict::Confirmed},
      {"length field 7", EchoWithLength(7), Judged, 12, Verdict::Confirmed},
      {"length field 5", EchoWithLength(5), Judged, 12, Verdict::Confirmed},
      {"length field 0", EchoWithLength(0), Judged, 12, Verdict::Confirmed},
      {"262-byte frame", EchoWithLength(256), Judged, 12, Verdict::Confirmed},
      {"length field FFFF", With(With(Echo(300, 1000), 4, 0xFF), 5, 0xFF), Judged, 12, Verdict::Confirmed},
      {"echo and stray bytes", Bytes{0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3, 0xE8, 0, 0}, Judged, 12, Verdict::Confirmed},
      {"refusal, length field 0", With(With(EchoWithLength(0), 11, 0xE9), 2, 0x02), Judged, 12, Verdict::WrongRegister},
      {"exception", Bytes{0, 0, 0, 0, 0, 3, 1, 0x86, 0x02}, Judged, 9, Verdict::WrongRegister},
      {"exception, length field 6", Bytes{0, 0, 0, 0, 0, 6, 1, 0x86, 0x03, 0, 0x03, 0xE8}, Judged, 9,
       Verdict::ExceedingRange},
      {"exception of another function", Bytes{0, 0, 0, 0, 0, 3, 1, 0x83, 0xF0}, Judged, 9, Verdict::NotInRemoteMode},
      {"shortest frame", Bytes{0, 0, 0, 0, 0, 2, 1, 6}, ShortFrame, 8, Verdict::Invalid},
      {"11-byte frame", Bytes{0, 0, 0, 0, 0, 5, 1, 6, 1, 0x2C, 3}, ShortFrame, 11, Verdict::Invalid},
      {"header of an echo only", Bytes{0, 0, 0, 0, 0, 6, 1}, CutShort, 7, Verdict::Invalid},
      {"echo but one byte", Bytes{0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3}, CutShort, 11, Verdict::Invalid},
      {"nothing", Bytes{}, CutShort, 0, Verdict::Invalid},
  };
  for (const auto& c : cases) {
    // Sizes run from one byte up to the whole reply at once. The lower bound of 1 lets the empty
    // reply run once too; without it the loop would skip that case.
    for (std::size_t piece = 1; piece <= std::max<std::size_t>(c.sent.size(), 1); ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
      const Bytes got =
          kelvane::test::GatherInPieces(c.sent, piece, [](const Bytes& b) { return batch::ReplyBytesMissing(b); });
      // A wrong count makes the checks below meaningless, so this one ends the test instead of
      // going on.
      ASSERT_EQ(got.size(), c.taken);
      if (c.outcome == Judged) {
        EXPECT_EQ(batch::ReplyBytesMissing(got), 0u);
        EXPECT_EQ(batch::JudgeReply(got, 1000), c.verdict);
      } else {
        EXPECT_NE(batch::ReplyBytesMissing(got), 0u);
        // IsShortFrame is asked only about replies that still lack bytes, to tell a frame that
        // ended too early from a stream that did.
        EXPECT_EQ(batch::IsShortFrame(got), c.outcome == ShortFrame);
        // Judging too early must not confirm anything, even when just the last byte of an echo is
        // missing.
        EXPECT_EQ(batch::JudgeReply(got, 1000), Verdict::Invalid);
      }
    }
  }
}

// The size is decided first: a reply is 9 bytes with the exception bit set in byte 7, or 12 bytes
// without it, and anything else is Invalid. An exception is judged by byte 8. Otherwise a matching
// value in bytes 10-11 confirms at once, and byte 2 is read as a failure code only when the value
// differs. Codes other than F0, 02 and 03 give SettingFailed.
TEST(BatchReply, JudgesTheEchoedValueAndTheFailureCode) {
  // The value bytes are 03 E8. The cases below make the value differ by setting byte 11 to E9,
  // which reads as 1001, or byte 10 to 00, which reads as 232.
  const Bytes echo = Echo(300, 1000);
  const struct {
    const char* name;
    Bytes reply;
    // The value asked for, compared in full and not by its low 16 bits. That is why 65536 fails
    // although its echo is faithful: the reply holds 0, and 0 is not 65536.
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
      {"length field 0", With(echo, 5, 0), 1000, Verdict::Confirmed},
      {"length field 255", With(echo, 5, 0xFF), 1000, Verdict::Confirmed},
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
      {"exception with the echoed value never confirms",
       {0, 0, 0, 0, 0, 3, 1, 0x86, 0x02},
       0x0286,
       Verdict::WrongRegister},
      // Bytes that are not one whole reply can neither confirm nor refuse.
      {"exception without its code", {0, 0, 0, 0, 0, 2, 1, 0x86}, 1000, Verdict::Invalid},
      {"short frame, not an exception", {0, 0, 0, 0, 0, 3, 1, 0x06, 0x02}, 1000, Verdict::Invalid},
      {"exception of 12 bytes", {0, 0, 0, 0, 0, 6, 1, 0x86, 0x02, 0, 0x03, 0xE8}, 1000, Verdict::Invalid},
      {"echo with a stray byte", {0, 0, 0, 0, 0, 6, 1, 6, 1, 0x2C, 3, 0xE8, 0}, 1000, Verdict::Invalid},
      {"nothing", {}, 1000, Verdict::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch::JudgeReply(c.reply, c.value), c.verdict);
  }
}

// Texts are compared whole, as the register line goes in exactly as given: " 4101 kW" keeps its
// leading space, and "%1 %2" must not be taken for placeholders. Confirmed gives an empty text.
TEST(BatchMessages, TextsNameTheRegisterLine) {
  const QString line = QStringLiteral("4101");
  // A register line of 40 characters, and one whose 32nd character is half of a pair.
  const QString longLine = QStringLiteral("1234567890123456789012345678901234567890");
  // The emoji takes two UTF-16 units, at positions 31 and 32. A plain cut after 32 units would
  // leave half of it, so the expected text keeps only the 31 sevens before the ellipsis.
  const QString pairAtTheCut = QString(31, QLatin1Char('7')) + QString::fromUtf8("😀") + QStringLiteral("9");
  // Ends the messages for no reply, a lost connection and an invalid reply, but not those for a
  // refusal by the PCS, such as a wrong register.
  const char* closed = ". The connection to the PCS has been closed: press Connect before the next batch.";
  const struct {
    QString actual;
    std::string expected;
  } cases[] = {
      {batch::VerdictMessage(Verdict::Confirmed, line), ""},
      {batch::VerdictMessage(Verdict::NotInRemoteMode, line), "PCS is not in remote mode"},
      {batch::VerdictMessage(Verdict::WrongRegister, line), "4101Wrong register"},
      {batch::VerdictMessage(Verdict::ExceedingRange, line), "4101Exeeding data range"},
      {batch::VerdictMessage(Verdict::SettingFailed, line), "Parameter setting failed"},
      {batch::VerdictMessage(Verdict::Invalid, line), std::string("Invalid reply from PCS (register 4101)") + closed},
      {batch::VerdictMessage(Verdict::WrongRegister, QStringLiteral(" 4101 kW")), " 4101 kWWrong register"},
      {batch::VerdictMessage(Verdict::ExceedingRange, QString()), "Exeeding data range"},
      {batch::NoReplyMessage(line), std::string("No reply from PCS (register 4101)") + closed},
      {batch::ConnectionLostMessage(line), std::string("Connection to PCS lost (register 4101)") + closed},
      {batch::InvalidReplyMessage(line), std::string("Invalid reply from PCS (register 4101)") + closed},
      {batch::NoReplyMessage(QStringLiteral("%1 %2")), std::string("No reply from PCS (register %1 %2)") + closed},
      {batch::SettingCompleteMessage(), "Parameter setting complete"},
      {batch::NoDatabaseMessage(), "No database added"},
      {batch::NotConnectedMessage(), "Not connected to PCS: press Connect first."},
      // Long register lines are cut to 32 characters in every message that shows them.
      {batch::VerdictMessage(Verdict::WrongRegister, longLine), "12345678901234567890123456789012…Wrong register"},
      {batch::VerdictMessage(Verdict::ExceedingRange, longLine),
       "12345678901234567890123456789012…Exeeding data range"},
      {batch::NoReplyMessage(longLine),
       std::string("No reply from PCS (register 12345678901234567890123456789012…)") + closed},
      {batch::ConnectionLostMessage(longLine),
       std::string("Connection to PCS lost (register 12345678901234567890123456789012…)") + closed},
      {batch::InvalidReplyMessage(longLine),
       std::string("Invalid reply from PCS (register 12345678901234567890123456789012…)") + closed},
      {batch::ShownRegister(longLine.left(32)), "12345678901234567890123456789012"},
      {batch::ShownRegister(pairAtTheCut), "7777777777777777777777777777777…"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, QString::fromStdString(c.expected));
}

// The batch file read through whole: its pairs (line, register, value), or the one message of
// its first fault. The source hands the bytes over in pieces of `piece` bytes, so that a line
// split across reads is read as one.
struct FileCase {
  const char* what;
  std::string content;
  std::vector<std::array<int, 3>> pairs;  // line, register, value
  // Empty when the file has no fault.
  const char* error;
};

// The file name passed here is only text for the messages, as the bytes come from the callback and
// no file is opened.
batch::BatchFile Check(const std::string& content, std::size_t piece) {
  std::size_t at = 0;
  return batch::CheckBatchLines(QStringLiteral("default.ini"), [&](char* buffer, std::size_t capacity) {
    // The smallest of the buffer's room, the piece size and what is left, so neither the buffer
    // nor the content is overrun. Once all is handed over this is 0, which tells the reader that
    // the content has ended; a piece size of 0 would look the same from the start.
    const std::size_t n = std::min({capacity, piece, content.size() - at});
    std::copy_n(content.data() + at, n, buffer);
    // The position lives outside the callback, so each call goes on where the last one stopped.
    at += n;
    return n;
  });
}

// Lines alternate between register and value, and both must lie in 0..65535. Blank lines are
// accepted only at the end; inside, the first of them is the fault. Letters may follow a number,
// but digits may not come after them without a space between: "100 kW 2" reads as 100, while
// "41l8" is refused. A register without a value is reported at its own line, not at the end of the
// file.
TEST(BatchFileCheck, GivesEveryPairOrTheFirstFaultWithItsLine) {
  // Leaves room for four more bytes: with "4101" the line is exactly at the limit, with "41010"
  // one byte over. The accepted case also ends in CR LF, so the line ending does not count towards
  // the length.
  const std::string longest(batch::kMaxLineBytes - 4, ' ');
  const FileCase cases[] = {
      {"empty file", "", {}, ""},
      {"text behind numbers, signs, CR LF", "300 kW\r\n+1000\r\n 7\t\n65535x\n", {{1, 300, 1000}, {3, 7, 65535}}, ""},
      {"blank lines at the very end", "1\n2\n\n  \r\n\n", {{1, 1, 2}}, ""},
      {"blank lines of tabs and spaces at the end", "1\n2\n\t\n \t \n", {{1, 1, 2}}, ""},
      {"digits after a space, or letters only after the number",
       "100 kW 2\n100kW\n500;comment\n7\t3\n",
       {{1, 100, 100}, {3, 500, 7}},
       ""},
      {"0x1A ends the file",
       "1\n2\n\x1a"
       "abc\n",
       {{1, 1, 2}},
       ""},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "5\n6\n",
       {{1, 5, 6}},
       ""},
      {"a line of the longest length", longest + "4101\r\n1\n", {{1, 4101, 1}}, ""},
      {"a letter line", "1\n2\nabc\n4\n", {{1, 1, 2}}, "default.ini line 3: no number"},
      {"a sign without digits", "1\n- 2\n", {}, "default.ini line 2: no number"},
      {"a blank line inside", "1\n2\n\n3\n4\n", {{1, 1, 2}}, "default.ini line 3: no number"},
      {"blank lines inside name the first", "1\n \n\n2\n", {}, "default.ini line 2: no number"},
      {"a number run on into digits", "41l8\n518\n", {}, "default.ini line 1: \"41l8\" is not a number"},
      {"in a value line, up to the first space",
       "1\n  +12.5 kW\n",
       {},
       "default.ini line 2: \"+12.5\" is not a number"},
      {"a value above 65535", "1\n2\n4101\n70000\n", {{1, 1, 2}}, "default.ini line 4: 70000 is outside 0..65535"},
      {"the first value above 65535", "65535\n65536\n", {}, "default.ini line 2: 65536 is outside 0..65535"},
      {"a negative register", "-1\n2\n", {}, "default.ini line 1: -1 is outside 0..65535"},
      {"beyond 32 bits, as written", "1\n99999999999 kW\n", {}, "default.ini line 2: 99999999999 is outside 0..65535"},
      {"an unpaired last register", "1\n2\n4105\n", {{1, 1, 2}}, "default.ini line 3: register 4105 has no value line"},
      {"an unpaired last register 0", "1\n2\n0\n", {{1, 1, 2}}, "default.ini line 3: register 0 has no value line"},
      {"an unpaired register before blank lines",
       "4105\n\n\n",
       {},
       "default.ini line 1: register 4105 has no value line"},
      {"a line one byte too long", longest + "41010\n1\n", {}, "default.ini line 1: longer than 4096 bytes"},
      {"a long line after good ones",
       "1\n2\n" + std::string(1 << 20, '7') + "\n",
       {{1, 1, 2}},
       "default.ini line 3: longer than 4096 bytes"},
  };
  for (const FileCase& c : cases) {
    // The large size hands over as much as the buffer takes, while 3 splits lines in the middle:
    // "300 kW\r\n" arrives as "300", " kW" and then the line end together with the next sign. Both
    // must give the same result.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const batch::BatchFile file = Check(c.content, piece);
      EXPECT_EQ(file.error, QString::fromUtf8(c.error));
      // The pairs are copied into plain arrays so that they can be compared with the table, and
      // printed when they differ.
      std::vector<std::array<int, 3>> pairs;
      for (const batch::Pair& p : file.pairs) pairs.push_back({p.line, p.registerNumber, p.value});
      // Checked for faulty files too, so pairs read before the fault must be neither lost nor
      // added to.
      EXPECT_EQ(pairs, c.pairs);
    }
  }
}

// A file holds at most 65536 pairs: the register line past them is named, blank lines after
// them are still the file's end.
TEST(BatchFileCheck, HoldsAtMost65536Pairs) {
  std::string full;
  for (int i = 0; i < 65536; ++i) full += "4100\n" + std::to_string(i % 65536) + "\n";
  const struct {
    const char* what;
    std::string content;
    // Only the number of pairs is compared here. It stays 65536 in the faulty case as well,
    // because the surplus register line adds none.
    std::size_t pairs;
    const char* error;
  } cases[] = {
      {"65536 pairs", full, 65536, ""},
      {"65536 pairs and blank lines", full + "\n \n", 65536, ""},
      {"one register line more", full + "4100\n", 65536, "default.ini line 131073: more than 65536 pairs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The content is below 1 MiB, so the piece size never limits a read here; only the reader's
    // own buffer does.
    const batch::BatchFile file = Check(c.content, std::size_t{1} << 20);
    EXPECT_EQ(file.error, QString::fromUtf8(c.error));
    EXPECT_EQ(file.pairs.size(), c.pairs);
  }
}

}  // namespace
