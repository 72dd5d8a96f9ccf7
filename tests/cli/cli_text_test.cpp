// The pure text functions of kelvane-cli, with tables: the escaping of peer and file text for
// the terminal, the dotted address the options take, and the nearest word to a mistyped one.
#include "cli/OptionChecks.h"
#include "cli/TerminalText.h"

#include <gtest/gtest.h>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(TerminalText, ControlAndBidiCharactersAreEscapedAndNothingElse) {
  struct Case {
    QString text;
    QString shown;
  };
  const Case cases[] = {
      {QStringLiteral("plain ASCII, é, ！, …, 中文 \\x41"), QStringLiteral("plain ASCII, é, ！, …, 中文 \\x41")},
      {QString(QChar(0)) + QChar(0x1f) + QChar(0x7f) + QChar(0x80) + QChar(0x9f) + QChar(0xa0),
       QStringLiteral("\\x00\\x1f\\x7f\\x80\\x9f") + QChar(0xa0)},
      {QString(QChar(0x061c)) + QChar(0x200e) + QChar(0x200f) + QChar(0x202a) + QChar(0x202e) + QChar(0x2066) +
           QChar(0x2069),
       QStringLiteral("\\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069")},
      {QString(QChar(0x2029)) + QChar(0x206a) + QChar(0x200d), QString(QChar(0x2029)) + QChar(0x206a) + QChar(0x200d)},
      {QStringLiteral("😀\t"), QStringLiteral("😀\\x09")},
  };
  for (const Case& c : cases) EXPECT_EQ(::cli::TerminalText(c.text), c.shown) << c.text.toStdString();
}

// The address the PCS are connected to and the unlock message names: the dotted text as a
// number in host order, and none for any text the option checks refuse.
TEST(CommandLine, ParseDottedAddressGivesHostOrder) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7f000001},       {"10.20.30.40", 0x0a141e28}, {"0.0.0.0", 0},
      {"255.255.255.255", 0xffffffff}, {"172.16.5.9", 0xac100509},  {"01.2.3.4", std::nullopt},
      {"1.2.3", std::nullopt},         {"1.2.3.4.5", std::nullopt}, {"256.1.1.1", std::nullopt},
      {"1.2.3.4 ", std::nullopt},      {"", std::nullopt},          {"1..2.3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(::cli::ParseDottedAddress(c.text), c.address) << c.text;
}

// The nearest valid word to a mistyped one, and none when nothing is near.
TEST(CommandLine, NearestWordIsOfferedOnlyWhenItIsNear) {
  const std::vector<std::string> commands = {"update", "batch", "read", "check"};
  const std::vector<std::string> options = {"--file", "--pcs", "--parallel", "--json", "--quiet", "-q"};
  struct Case {
    std::string typed;
    const std::vector<std::string>& among;
    std::string nearest;
  };
  const Case cases[] = {
      {"updat", commands, "update"},
      {"upadte", commands, "update"},
      {"bach", commands, "batch"},
      {"reed", commands, "read"},
      {"chek", commands, "check"},
      {"rd", commands, ""},
      {"frobnicate", commands, ""},
      {"--flie", options, "--file"},
      {"--paralel", options, "--parallel"},
      {"--par", options, "--parallel"},
      {"--pc", options, "--pcs"},
      {"--jsn", options, "--json"},
      {"-x", options, ""},
      {"--", options, ""},
      {"--verify", options, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(::cli::Nearest(c.typed, c.among), c.nearest) << c.typed;
}

}  // namespace
