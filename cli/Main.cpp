// kelvane-cli: the firmware update and the batch parameter setting of the Kelvane tool, for
// scripts, test benches and whole sites.
#include "BatchCommand.h"
#include "CheckCommand.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "OpenFiles.h"
#include "OptionChecks.h"
#include "Output.h"
#include "ReadCommand.h"
#include "StandardStreams.h"
#include "UpdateCommand.h"

#include "platform/SessionLog.h"
#include "platform/SocketTestHooks.h"
#include "platform/Trace.h"
#include "update/UnlockPassword.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef KELVANE_VERSION
// Must be a string literal, since the version text below is made by joining adjacent literals.
#define KELVANE_VERSION "unknown"
#endif

namespace {

// Keeps the command-line order, on which the exit status depends when several PCS fail.
QStringList ToList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list;
}

// Written by hand, because PlainFormatter leaves the parser's own list of commands out: a new
// command or exit status has to be added here as well. The text ends with a line break so that
// kFooterEnd starts on a line of its own.
constexpr const char* kFooter = R"(Commands (kelvane-cli COMMAND --help tells more):
  update   unlock PCS, wait for their targets and stream a firmware file to them
  batch    write the register/value pairs of a batch file to PCS
  read     read registers: those a batch file names into a snapshot, or a run of them
           onto the screen (read --pcs ADDRESS --register 4100 --count 10)
  check    check a batch file and print its pairs as they will be written

The unlock password is read from the environment variable KELVANE_UNLOCK_PASSWORD, never
from the command line.

Exit status: 0 everything was done and confirmed; 1 other failure (file unreadable, server
cannot start, password setting missing); 2 usage error, or a fault in the batch file; 3 a PCS
could not be connected to; 4 a pair was refused; 5 no reply, an invalid reply or the link was
lost; 6 a target was lost; 7 fewer targets than asked for were connected when the stream
started; 8 a written value was not kept (batch --verify); 130 interrupted
)";  // and on with the system's own part, HelpText.h

constexpr const char* kUpdateFooter = R"(Example:
  kelvane-cli update --pcs 127.0.0.2 --firmware firmware.bin --server-ip 198.18.0.1)";

constexpr const char* kBatchFooter = R"(The file holds one register per line, each followed by a line with its value.
Example:
  kelvane-cli batch --pcs 127.0.1.1 127.0.1.2 --file site.ini --parallel 2)";

// Help in plain words: each option with the name of its value ("--pcs ADDRESS..."), and what
// it takes (dotted IPv4, required, a range) said in its description, not in the parser's
// notation.
class PlainFormatter : public CLI::Formatter {
public:
  PlainFormatter() {
    label("OPTIONS", "OPTIONS");
    label("SUBCOMMAND", "COMMAND");
    label("SUBCOMMANDS", "COMMAND");
    column_width(28);
  }
  // Prints only the text given with option_text, so --targets shows as "--targets N". An option
  // without such a text, a flag for instance, shows its names alone, without the type, default or
  // REQUIRED marks that the base class would add.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
  // Empty because kFooter already lists the commands; otherwise they would appear twice in the
  // main help.
  std::string make_subcommands(const CLI::App*, CLI::AppFormatMode) const override { return {}; }
};

// The stall limit of the firmware targets may be set for slow links (and short for the tests):
// KELVANE_STALL_LIMIT_MS, in milliseconds. Why a value is refused; empty when it is taken.
std::string StallLimitFault() {
  const char* limit = std::getenv("KELVANE_STALL_LIMIT_MS");
  if (!limit) return {};
  char* end = nullptr;
  // strtoll reports an overflow only through errno and does not reset it on success, so an older
  // error would look like one.
  errno = 0;
  const long long ms = std::strtoll(limit, &end, 10);
  // The empty text needs its own test, as strtoll leaves `end` at its terminating zero just as
  // after a good number. "500ms" stops at the m and is refused, "0" is below the range, and
  // 86400000 (one day) is the largest value taken.
  if (*limit == '\0' || *end != '\0' || errno != 0 || ms < 1 || ms > 86400000)
    return "KELVANE_STALL_LIMIT_MS: not a number of milliseconds from 1 to 86400000";
  // Checking and setting happen together here, so this function must run before the transfer
  // starts.
  asyncsocket::test_hooks::SetSendStallLimit(std::chrono::milliseconds(ms));
  return {};
}

// Why a command on `pcs` cannot start, before anything is sent: a PCS listed twice, or more
// connections at once than the open-files limit leaves room for (`parallel` PCS at once, or
// with 0 the targets of an update, `targets` or one per PCS). Empty when it can.
QString StartRefusal(const std::vector<std::string>& pcs, int parallel, int targets, long openFileLimit) {
  // Comes before the counting, so a PCS listed twice is named even when the limit is too low as
  // well.
  if (const std::string twice = cli::CheckListedOnce(pcs); !twice.empty()) return QString::fromStdString(twice);
  const long count = static_cast<long>(pcs.size());
  if (parallel > 0) {
    // No more connections are open than there are PCS: with --parallel 8 and 3 PCS, 3 are counted,
    // which needs 2 * 3 + 32 = 38 files. The message then says "3 PCS at once", because the 8 is
    // not what takes the files.
    const long atOnce = std::min<long>(parallel, count);
    return cli::OpenFilesShortfall(
        parallel <= count ? QStringLiteral("--parallel %1").arg(parallel) : QStringLiteral("%1 PCS at once").arg(count),
        atOnce, openFileLimit);
  }
  // An update holds connections to the PCS and to the targets, so both are added. With 2 PCS and
  // --targets 10 that is 12 connections and 2 * 12 + 32 = 56 files; without --targets it is 2 + 2
  // = 4 connections and 40 files.
  const long expected = targets > 0 ? targets : count;
  return cli::OpenFilesShortfall(
      targets > 0 ? QStringLiteral("--targets %1").arg(targets) : QStringLiteral("%1 targets").arg(expected),
      expected + count, openFileLimit);
}

}  // namespace

int main(int argc, char** argv) {
  // As servers do: many PCS or targets at once each take a connection.
  const long openFileLimit = cli::RaiseOpenFileLimit();
  cli::interrupt::Install();
  // Before the first line is printed (a usage error included).
  const bool terminal = cli::stdstreams::PrepareTerminal();

  CLI::App app{"kelvane-cli: firmware update and batch parameter setting of TMV5-45h PCS, without a window.",
               "kelvane-cli"};
  // Set before the commands are added, because a CLI11 subcommand copies the formatter, the help
  // flag and the fallthrough setting from its parent when it is created.
  app.formatter(std::make_shared<PlainFormatter>());
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("-V,--version", "kelvane-cli " KELVANE_VERSION, "Print the version and exit");
  app.footer(std::string(kFooter) + cli::help::kFooterEnd);
  // Exactly one command, so get_subcommands().front() has an element once parsing has succeeded.
  app.require_subcommand(1);
  app.fallthrough();
  bool json = false, traceOn = false, noSessionLog = false, quiet = false, verbose = false;
  app.add_flag("--json", json, "One JSON object per line on standard output for each event and each result");
  CLI::Option* quietFlag = app.add_flag("-q,--quiet", quiet, "Print errors only");
  app.add_flag("-v,--verbose", verbose, "Also print each confirmed pair and each twentieth of a transfer")
      ->excludes(quietFlag);
  app.add_flag("--trace", traceOn,
               "Show every Modbus frame and the unlock message (password masked) on standard error");
  app.add_flag("--no-session-log", noSessionLog, "Write nothing to the session log");

  // The parser keeps references to these variables and fills them in during app.parse, so they
  // have to live in main and keep the place they had when the options were added.
  cli::PcsOptions updatePcs;
  cli::UpdateOptions update;
  std::string firmware, serverIp;
  CLI::App* updateCommand =
      app.add_subcommand("update", "Unlock the PCS, wait for their targets and stream a firmware file to all of them");
  updateCommand->footer(kUpdateFooter);
  cli::AddPcsOptions(updateCommand, updatePcs, "PCS to unlock", false);
  updateCommand->add_option("--firmware", firmware, "The firmware file (required)")->required()->option_text("FILE");
  cli::AddAddressOption(updateCommand, "--server-ip", serverIp,
                        "Address of the update server (dotted IPv4; by default the PC's first address)");
  updateCommand->add_option("--targets", update.targets, "Targets to wait for, 1 to 10000 (default: one per PCS)")
      ->check(CLI::Range(1, 10000))
      ->option_text("N");
  // The validator sees the text before it is converted and refuses it by returning a reason.
  // CheckSeconds takes fractions such as 2.5, but not "inf", "nan" or a negative number.
  updateCommand
      ->add_option("--join-timeout", update.joinTimeout,
                   "Longest wait for the targets in seconds, 0 to 86400 (default 60)")
      ->check(CLI::Validator([](std::string& value) { return cli::CheckSeconds(value, 86400); }, "SECONDS"))
      ->option_text("SECONDS");

  cli::BatchOptions batch;
  cli::PcsOptions batchPcs;
  // Stays as it is when --file is not given; the check command below has the same default, so both
  // look at the same file.
  std::string file = ".//default.ini";
  CLI::App* batchCommand =
      app.add_subcommand("batch", "Write the register/value pairs of a batch parameter file to each PCS");
  batchCommand->footer(kBatchFooter);
  cli::AddPcsOptions(batchCommand, batchPcs, "PCS to write to", true);
  batchCommand->add_option("--file", file, "The batch parameter file, - for standard input (default ./default.ini)")
      ->option_text("FILE");
  batchCommand
      ->add_option("--parallel", batch.parallel,
                   "PCS written at once, 1 to 1024, each on its own connection (default 1)")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  cli::AddBatchLookOptions(batchCommand, batch);
  cli::ReadOptions read;
  CLI::App* readCommand = cli::AddReadCommand(app, read);

  std::string checkFile = ".//default.ini";
  CLI::App* checkCommand = app.add_subcommand(
      "check", "Check a batch parameter file as batch does and print its pairs as they will be written");
  checkCommand->footer("Example:\n  kelvane-cli check --file site.ini");
  checkCommand
      ->add_option("--file", checkFile, "The batch parameter file, - for standard input (default ./default.ini)")
      ->option_text("FILE");

  // --help and --version arrive here as exceptions as well, and ReportParseError gives them status
  // 0. A command line that fails here ends before Output exists, so it gets no JSON summary.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli::ReportParseError(app, e, argc, argv);
  }

  // Tracing and the session log are settled before a command runs, so that its first frame and
  // first log entry already follow the options.
  if (traceOn) trace::SetEnabled(true);
  if (noSessionLog) sessionlog::SetEnabled(false);
  sessionlog::SetProgram(QStringLiteral("kelvane-cli"));

  // The parser refuses -q together with -v, so the order of these tests decides nothing.
  const cli::Verbosity verbosity = quiet     ? cli::Verbosity::Quiet
                                   : verbose ? cli::Verbosity::Verbose
                                             : cli::Verbosity::Normal;
  cli::Output out(json, verbosity, terminal);
  const CLI::App* command = app.get_subcommands().front();
  // From here on every run ends with one summary, whatever ended it.
  const auto run = [&]() -> int {
    // The check command is left out because it takes no list of PCS.
    if (!checkCommand->parsed()) {
      const std::vector<std::string>& listed = readCommand->parsed()    ? read.pcs.addresses
                                               : batchCommand->parsed() ? batchPcs.addresses
                                                                        : updatePcs.addresses;
      // The 0 passed for an update makes StartRefusal count PCS and targets together; for batch
      // and read, update.targets is not looked at as long as their parallel number is above 0.
      const QString refused = StartRefusal(listed,
                                           batchCommand->parsed()  ? batch.parallel
                                           : readCommand->parsed() ? read.parallel
                                                                   : 0,
                                           update.targets, openFileLimit);
      if (!refused.isEmpty()) {
        out.Error(refused);
        return cli::kUsage;
      }
    }
    if (readCommand->parsed()) return cli::RunReadCommand(read, out);
    if (checkCommand->parsed()) return cli::RunCheckCommand(QString::fromStdString(checkFile), out);
    // The parser's int values are narrowed below, so their ranges must have been checked during
    // parsing: a port of 65536 would become 0, and a unit of 257 would become 1.
    if (batchCommand->parsed()) {
      batch.pcs = ToList(batchPcs.addresses);
      batch.port = static_cast<std::uint16_t>(batchPcs.port);
      batch.unit = static_cast<std::uint8_t>(batchPcs.unit);
      batch.file = QString::fromStdString(file);
      return cli::RunBatchCommand(batch, out);
    }
    // Only the update sends the password; a malformed one is a mistake in how it was started.
    if (const QString fault = unlock::Malformation(); !fault.isEmpty()) {
      out.Error(QStringLiteral("%1: %2; it must be three capital letters followed by six digits")
                    .arg(QLatin1StringView(unlock::kPasswordVariable), fault));
      return cli::kUsage;
    }
    // Reads the variable and, when the value is good, also puts the limit in force, which is why
    // it stands before RunUpdateCommand.
    if (const std::string fault = StallLimitFault(); !fault.empty()) {
      out.Error(QString::fromStdString(fault));
      return cli::kUsage;
    }
    // Made for the update only. It lives until RunUpdateCommand has returned and is gone before
    // the summary is printed; it keeps a reference to argc, which is main's own because the lambda
    // captures by reference.
    QCoreApplication application(argc, argv);
    update.pcs = ToList(updatePcs.addresses);
    update.port = static_cast<std::uint16_t>(updatePcs.port);
    // Handed on as the bytes given, not as a QString, so that a name that is not valid UTF-8 can
    // still be opened.
    update.firmware = firmware;
    // Without --server-ip this is an empty string.
    update.serverIp = QString::fromStdString(serverIp);
    return cli::RunUpdateCommand(update, out);
  };
  // run() is an argument, so it has finished and released the output's mutex before End takes it.
  return out.End(QString::fromStdString(command->get_name()), run());
}
