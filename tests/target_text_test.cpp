// A target's bytes as text: UTF-8 or GB18030, with the start of a character that a read cut off
// kept for the next read, and shown on its own when the next read never comes. Both systems
// must give the same text for the same bytes.
#include "support/QtPrinting.h"
#include "support/TestSockets.h"
#include "update/TargetText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const QString kBroken(QChar::ReplacementCharacter);

TEST(TargetText, DecodesUtf8OrGb18030AndKeepsACutOffCharacterForTheNextRead) {
  struct Case {
    const char* name;
    std::string bytes;
    QString text;
    qsizetype cut;
    bool chinese = false;  // decodes a GB18030 character
  };
  const Case cases[] = {
      {"UTF-8", "温度 OK", "温度 OK", 0},
      {"UTF-8 cut inside a character", "温\xE5\xBA", "温", 2},
      {"GB18030", "\xCE\xC2\xB6\xC8 OK", "温度 OK", 0, true},
      {"GB18030, four-byte character", "\x81\x30\x81\x30!", "\u0080!", 0, true},
      {"GB18030 cut after a lead byte", "ok\xB6", "ok", 1},
      {"GB18030 cut inside a four-byte character", "ok\x81\x30\x81", "ok", 3},
      {"GB18030 lead byte before a space", "ok\x81 ok", "ok" + kBroken + " ok", 0},
      {"a byte that begins no GB18030 character", "ok\xFF!", "ok" + kBroken + "!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine (8.0) has no code page 54936, which a real Windows has.
    if (c.chinese && kelvane::test::RunningUnderWine()) continue;
    qsizetype cut = -1;
    EXPECT_EQ(update::TargetText(QByteArrayView(c.bytes.data(), c.bytes.size()), &cut), c.text);
    EXPECT_EQ(cut, c.cut);
  }
}

TEST(TargetText, AnUnfinishedCharacterIsOneReplacementCharacter) {
  const std::string cases[] = {"\xCE", "\x81\x30", "\x81\x30\x81"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(QByteArray::fromStdString(bytes).toHex().toStdString());
    EXPECT_EQ(update::UnfinishedText(QByteArrayView(bytes.data(), bytes.size())), kBroken);
  }
}

}  // namespace
