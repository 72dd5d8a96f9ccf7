// What kelvane-cli prints for people: help and version, --quiet, the batch file from standard
// input, progress when standard error is a pipe, the stall countdown of a target, and the
// mistakes on its command line.
#include "../sim/SimPeers.h"
#include "CliRun.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace kelvane::test::cli {
namespace {

using CliOutput = CliTest;

// Lines of `output` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
  std::vector<std::string> found;
  for (const QByteArray& line : QByteArray::fromStdString(output).split('\n'))
    if (line.startsWith(prefix.c_str())) found.push_back(line.toStdString());
  return found;
}

struct HelpCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> shows;
  std::vector<std::string> never;
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CliHelp : public CliTest, public testing::WithParamInterface<HelpCase> {};

TEST_P(CliHelp, PlainWordsAndExitZero) {
  const HelpCase& c = GetParam();
  SimProcess program(c.program, c.args);
  ASSERT_EQ(program.WaitForExit(10000), 0) << program.Output();
  const std::string out = program.Output();
  for (const std::string& text : c.shows) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  for (const std::string& text : c.never) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
}

// The parser's own notation, and the program-wide footer, have no place in a command's help.
const std::vector<std::string> kNotation = {"TEXT",       "IPV4",        "REQUIRED",  "INT",
                                            "[1 - 1024]", "Exit status", "Commands ("};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliHelp,
    testing::Values(HelpCase{"CliVersionShort", KELVANE_CLI_PATH, {"-V"}, {"kelvane-cli 1."}, {}},
                    HelpCase{"SimVersion", KELVANE_SIM_PATH, {"--version"}, {"kelvane-sim 1."}, {}},
                    HelpCase{"SimVersionShort", KELVANE_SIM_PATH, {"-V"}, {"kelvane-sim 1."}, {}},
                    HelpCase{"CliHelpHasFooterOnce",
                             KELVANE_CLI_PATH,
                             {"--help"},
                             {"-q,--quiet", "-v,--verbose", "-V,--version", "Exit status:", "update", "batch"},
                             {"TEXT", "REQUIRED"}},
                    HelpCase{"UpdateHelp",
                             KELVANE_CLI_PATH,
                             {"update", "--help"},
                             {"--pcs ADDRESS...", "PCS to unlock (dotted IPv4, one or more, required)",
                              "--firmware FILE", "--join-timeout SECONDS"},
                             kNotation},
                    HelpCase{"BatchHelp",
                             KELVANE_CLI_PATH,
                             {"batch", "--help"},
                             {"--pcs ADDRESS...", "--file FILE", "- for standard input", "--parallel N", "1 to 1024",
                              "--port PORT", "--unit ID"},
                             kNotation},
                    HelpCase{
                        "ReadHelp",
                        KELVANE_CLI_PATH,
                        {"read", "--help"},
                        {"--register REGISTER", "--count N", "--port PORT", "--unit ID", "--register 4100 --count 10"},
                        kNotation},
                    HelpCase{"CheckHelpIsOfCheckOnly",
                             KELVANE_CLI_PATH,
                             {"check", "--help"},
                             {"--file FILE", "kelvane-cli check --file site.ini"},
                             kNotation}),
    [](const auto& info) { return std::string(info.param.name); });

// Registers are called registers, pairs pairs, one of them in the singular; with --verbose each
// written pair is named by its register and value.
TEST_F(CliOutput, WordsCountWhatTheyCount) {
  auto sim = StartFleet(1);
  const std::string one = WriteFile("one.ini", "4100\n500\n");
  const std::string two = WriteFile("two.ini", "4100\n500\n4101\n501\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shows, never;
  };
  const Case cases[] = {
      {{"check", "--file", one}, {": 1 pair\n"}, {"1 pairs"}},
      {{"check", "--file", two}, {": 2 pairs\n"}, {}},
      {{"read", "--pcs", Pcs(1), "--file", two, "--out", Path("snap.ini")},
       {"progress: 1 of 2 registers", "2 registers read into "},
       {"pairs"}},
      {{"read", "--pcs", Pcs(1), "--file", one, "--out", Path("snap1.ini")}, {"progress: 1 of 1 register\n"}, {}},
      {{"-v", "batch", "--pcs", Pcs(1), "--file", two},
       {"PCS 127.0.1.1: register 4100 = 500 written (1 of 2 pairs)", "register 4101 = 501 written (2 of 2 pairs)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::string out;
    EXPECT_EQ(Run(c.args, &out), 0) << out;
    for (const std::string& text : c.shows) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    for (const std::string& text : c.never) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
  }
}

#ifndef _WIN32  // the completion is bash's
// The completion offers each command's options and, after the command, the program's own.
TEST_F(CliOutput, CompletionOffersTheProgramsOptionsAfterTheCommand) {
  const std::string script =
      "source /usr/share/bash-completion/bash_completion && source \"$0\" && COMP_LINE=$1 && "
      "COMP_POINT=${#COMP_LINE} && read -ra COMP_WORDS <<< \"$COMP_LINE\" && "
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )) && _kelvane_cli && echo \"offered: ${COMPREPLY[*]}\"";
  struct Case {
    std::string line;
    std::string offered;
  };
  const Case cases[] = {
      {"kelvane-cli batch --j", "offered: --json"},
      {"kelvane-cli read --pcs 127.0.1.1 --qu", "offered: --quiet"},
      {"kelvane-cli read --u", "offered: --unit"},
      {"kelvane-cli batch --po", "offered: --port"},
      {"kelvane-cli --j", "offered: --json"},
      {"kelvane-cli up", "offered: update"},
      {"kelvane-cli check --ver", "offered: --verbose"},
  };
  for (const Case& c : cases) {
    SimProcess bash("/bin/bash", {"-c", script, KELVANE_SOURCE_DIR "/packaging/completion/kelvane-cli", c.line});
    ASSERT_EQ(bash.WaitForExit(10000), 0) << bash.Output();
    EXPECT_EQ(bash.Output(), c.offered + "\n") << c.line;
  }
}
#endif

TEST_F(CliOutput, QuietPrintsErrorsOnly) {
  auto sim = StartFleet(2, {"--pcs", Pcs(2), "--refuse", "4101"});
  const std::string file = WriteFile("pairs.ini", "4100\n1\n4101\n2\n");
  std::string out;
  EXPECT_EQ(Run({"-q", "batch", "--pcs", Pcs(1), "--file", file}, &out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(Run({"--quiet", "batch", "--pcs", Pcs(1), Pcs(2), "--file", file}, &out), 4) << out;
  EXPECT_EQ(out, "kelvane-cli: PCS 127.0.1.2: register 4101: the PCS refused 2 (illegal data address)\n");
  // Quiet and verbose at once is a usage error.
  EXPECT_EQ(Run({"-q", "-v", "batch", "--pcs", Pcs(1), "--file", file}, &out), 2) << out;
}

#ifndef _WIN32  // the pipe is a shell's
TEST_F(CliOutput, BatchFileFromStandardInput) {
  auto sim = StartFleet(1);
  const std::string command =
      std::string("printf '4100\\n7\\n4101\\n8\\n' | ") + KELVANE_CLI_PATH + " batch --pcs " + Pcs(1) + " --file -";
  SimProcess shell("/bin/sh", {"-c", command}, {{"XDG_STATE_HOME", Path("state")}});
  ASSERT_EQ(shell.WaitForExit(20000), 0) << shell.Output();
  EXPECT_NE(shell.Output().find("2/2          Parameter setting complete"), std::string::npos) << shell.Output();
  EXPECT_EQ(simtest::ReadBack(Pcs(1), 502, 4100, 2), (std::vector<int>{7, 8}));
}
#endif

// On a pipe: a plain line at the first tenth of the work, then none sooner than 5 s after the
// one before; the run of 60 pairs (6 s of pauses at least) gets at least two.
TEST_F(CliOutput, ProgressOnAPipeAtTenthsAtMostEveryFiveSeconds) {
  auto sim = StartFleet(1);
  QByteArray pairs;
  for (int i = 0; i < 60; ++i) pairs += QByteArray::number(4100 + i) + '\n' + QByteArray::number(i) + '\n';
  QElapsedTimer clock;
  clock.start();
  std::string out;
  EXPECT_EQ(Run({"batch", "--pcs", Pcs(1), "--file", WriteFile("sixty.ini", pairs)}, &out, 60000), 0) << out;
  const qint64 ranMs = clock.elapsed();
  const auto lines = LinesStarting(out, "progress: ");
  ASSERT_GE(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0].rfind("progress: 6 of 60 pairs", 0), 0u) << out;
  EXPECT_LE(lines.size(), static_cast<size_t>(1 + ranMs / 5000)) << out;
  // Each line is at a tenth not shown before.
  int shown = 0;
  for (const std::string& line : lines) {
    const int done = std::stoi(line.substr(std::string("progress: ").size()));
    EXPECT_GT(done * 10 / 60, shown) << line;
    shown = done * 10 / 60;
  }
}

// Why the stall countdown is skipped under Wine: kelvane-cli shows it from a target's
// acknowledged bytes (SIO_TCP_INFO), which Wine 8 cannot tell; the stall itself is still found
// there, from the bytes the system takes.
constexpr const char* kNoAcknowledgements =
    "Wine has no SIO_TCP_INFO: a target's acknowledged bytes, which the countdown shows, cannot be told";

// A target that stops taking the stream: the progress says whom it waits for, for how long,
// and when the target will be lost.
TEST_F(CliOutput, StallCountdownNamesTheTarget) {
  if (RunningUnderWine()) GTEST_SKIP() << kNoAcknowledgements;
  auto sim = StartFleet(1, {"--hmi-source", "pcs", "--stall-after", "8192"});
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--firmware", WriteFile("fw.bin", QByteArray(8 << 20, 'f'))}, &out, 60000,
                true, {{"KELVANE_STALL_LIMIT_MS", "10000"}}),
            6)
      << out;
  static const QRegularExpression countdown(
      QStringLiteral("^progress: .*; waiting for 127\\.0\\.1\\.1: nothing taken for (\\d+) s \\(lost at 10 s\\)$"));
  int shown = 0;
  for (const std::string& line : LinesStarting(out, "progress: ")) {
    const auto m = countdown.match(QString::fromStdString(line));
    if (!m.hasMatch()) continue;
    ++shown;
    EXPECT_GE(m.captured(1).toInt(), 2) << line;
    EXPECT_LE(m.captured(1).toInt(), 10) << line;
  }
  EXPECT_GE(shown, 1) << out;
  EXPECT_NE(out.find("transfer to 127.0.1.1: lost after "), std::string::npos) << out;
}

// Option values that are refused before anything is done (exit 2), beside the nearest ones
// that are taken (the run then ends at the missing firmware file, exit 1).
TEST_F(CliOutput, OptionValuesOutsideTheirFormAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  const std::vector<std::string> update = {"update", "--firmware", "/nonexistent/fw", "--pcs"};
  const auto Update = [&](std::vector<std::string> more) {
    std::vector<std::string> args = update;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {Update({"01.2.3.4"}), 2},
      {Update({"1.2.3.04"}), 2},
      {Update({"1.2.3"}), 2},
      {Update({"1.2.3.4.5"}), 2},
      {Update({"256.1.1.1"}), 2},
      {Update({"1.2.3.4 "}), 2},
      {Update({"0x7f.0.0.1"}), 2},
      {Update({"10.0.0.1", "--server-ip", "127.000.0.1"}), 2},
      {{"batch", "--pcs", "010.0.0.1"}, 2},
      {Update({"10.0.0.1", "--join-timeout", "nan"}), 2},
      {Update({"10.0.0.1", "--join-timeout", "inf"}), 2},
      {Update({"10.0.0.1", "--join-timeout", "-1"}), 2},
      {Update({"10.0.0.1", "--join-timeout", "1e999"}), 2},
      {Update({"10.0.0.1", "--join-timeout", "5s"}), 2},
      {Update({"0.0.0.0"}), 1},
      {Update({"255.255.255.255"}), 1},
      {Update({"10.0.0.1", "--server-ip", "127.0.0.1"}), 1},
      {Update({"10.0.0.1", "--join-timeout", "0"}), 1},
      {Update({"10.0.0.1", "--join-timeout", "0.25"}), 1},
      {Update({"10.0.0.1", "--port", "0"}), 2},
      {Update({"10.0.0.1", "--port", "65536"}), 2},
      {Update({"10.0.0.1", "--port", "1502"}), 1},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::string out;
    EXPECT_EQ(Run(c.args, &out, 10000), c.exit) << out;
  }
}

// A mistake on the command line is named in the program's words, with the nearest valid word,
// every line prefixed with the program's name and escaped like all its other output (its error
// lines too).
TEST_F(CliOutput, MistakesOnTheCommandLineAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // the first lines printed, in order
    SimProcess::Environment env = {};
    int exit = 2;
  };
  const Case cases[] = {
      {{"updat", "--pcs", "127.0.1.1"},
       {"kelvane-cli: unknown command 'updat' (did you mean 'update'?)",
        "kelvane-cli: 'kelvane-cli --help' lists the commands and options"}},
      {{"batch", "--flie", "site.ini", "--pcs", "127.0.1.1"},
       {"kelvane-cli: unknown option '--flie' (did you mean '--file'?)",
        "kelvane-cli: 'kelvane-cli batch --help' lists its options"}},
      {{"--jsno", "check"}, {"kelvane-cli: unknown option '--jsno' (did you mean '--json'?)"}},
      // A program-wide option after the command is taken; a mistyped one is named.
      {{"check", "--file", "x", "--quite"}, {"kelvane-cli: unknown option '--quite' (did you mean '--quiet'?)"}},
      {{"frobnicate"}, {"kelvane-cli: unknown command 'frobnicate'"}},
      {{}, {"kelvane-cli: no command given: update, batch, read or check"}},
      {{"batch", "--file", "x"}, {"kelvane-cli: batch: --pcs is required"}},
      {{"read", "--pcs", "127.0.1.1", "--register", "\x1b]0;owned\x07"}, {"kelvane-cli: read: --register: "}},
      {{"update", "--pcs", "127.0.1.1", "--firmware", "fw.bin"},
       {"kelvane-cli: KELVANE_UNLOCK_PASSWORD: character 4 is not a digit 0-9; it must be three capital letters "
        "followed by six digits"},
       {{"KELVANE_UNLOCK_PASSWORD", "KLVA04817"}}},
      // The program's own error lines are escaped the same way.
      {{"check", "--file", "\x1b]0;owned\x07.ini"},
       {"kelvane-cli: batch file \\x1b]0;owned\\x07.ini: No such file or directory"},
       {},
       1},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::string out;
    EXPECT_EQ(Run(c.args, &out, 10000, true, c.env), c.exit) << out;
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(out).split(u'\n', Qt::SkipEmptyParts))
      lines.push_back(line.toStdString());
    ASSERT_GE(lines.size(), c.lines.size()) << out;
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, c.lines[i].size()), c.lines[i]) << out;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("kelvane-cli: ", 0), 0u) << line;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
  }
}

}  // namespace
}  // namespace kelvane::test::cli
