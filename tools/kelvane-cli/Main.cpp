// kelvane-cli: the firmware update and the batch parameter setting of the Kelvane tool, for
// scripts, test benches and whole sites.
#include "BatchCommand.h"
#include "CheckCommand.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "Output.h"
#include "UpdateCommand.h"

#include "platform/SessionLog.h"
#include "platform/SocketTestHooks.h"
#include "platform/Trace.h"
#include "update/UnlockPassword.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KELVANE_VERSION
// Must be a string literal, because it is joined to the program name at compile time below.
#define KELVANE_VERSION "unknown"
#endif

namespace {

// Keeps the order given, which decides whose failure sets the exit status.
QStringList ToList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list;
}

// Printed as it stands at the end of the help, so the options and statuses listed here have to be
// kept in step with the code by hand.
constexpr const char* kFooter = R"(
Commands (each has --help):
  update --pcs ADDR... --firmware FILE [--server-ip ADDR] [--targets N] [--join-timeout S]
  batch --pcs ADDR... [--file PATH] [--parallel N]
  check [--file PATH]

The unlock password is read from the environment variable KELVANE_UNLOCK_PASSWORD, never
from the command line.

Exit status: 0 everything was done and confirmed; 1 other failure (file unreadable, server
cannot start, password setting missing); 2 usage error or a fault in the batch file; 3 connect failure; 4 a pair was
refused; 5 no reply, an invalid reply or the link was lost; 6 a target was lost; 7 fewer
targets joined than asked for; 130 interrupted (Ctrl-C, SIGTERM). With several failures,
the code of the first failing PCS or target in command-line order.

Events are also appended to the session log, $XDG_STATE_HOME/kelvane/session.log
(~/.local/state/kelvane/session.log), unless --no-session-log or KELVANE_SESSION_LOG=off.)";

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything that could start a thread, since threads inherit the signal mask of the
  // one that starts them; with an earlier thread left unblocked, Ctrl-C could still kill the
  // process.
  cli::interrupt::Install();

  CLI::App app{"kelvane-cli: firmware update and batch parameter setting of TMV5-45h PCS, without a window.",
               "kelvane-cli"};
  app.set_version_flag("--version", "kelvane-cli " KELVANE_VERSION);
  app.footer(kFooter);
  // Exactly one command: none at all, or two, is a usage error.
  app.require_subcommand(1);
  // Lets the general flags also stand after the command, as in "kelvane-cli check --json".
  // Subcommands take this setting over when they are added, so it has to be set before them.
  app.fallthrough();
  bool json = false, traceOn = false, noSessionLog = false;
  app.add_flag("--json", json, "One JSON object per line for each event and each result, nothing else");
  app.add_flag("--trace", traceOn,
               "Every Modbus frame and the unlock message (password masked) as hex on standard error");
  app.add_flag("--no-session-log", noSessionLog, "Write nothing to the session log");

  // Shared by update and batch, which works because only one command can be given.
  std::vector<std::string> pcs;
  cli::UpdateOptions update;
  std::string firmware, serverIp;
  CLI::App* updateCommand =
      app.add_subcommand("update", "Unlock the PCS, wait for their targets and stream a firmware file to all of them");
  updateCommand->add_option("--pcs", pcs, "Address of a PCS to unlock (repeatable)")->required()->check(CLI::ValidIPV4);
  updateCommand->add_option("--firmware", firmware, "The firmware file")->required();
  updateCommand->add_option("--server-ip", serverIp, "Address of the update server (default: the PC's first address)")
      ->check(CLI::ValidIPV4);
  updateCommand->add_option("--targets", update.targets, "Targets to wait for (default: one per PCS)")
      ->check(CLI::Range(1, 10000));
  updateCommand
      ->add_option("--join-timeout", update.joinTimeout, "Longest wait for the targets, in seconds (default 60)")
      ->check(CLI::Range(0.0, 86400.0));

  cli::BatchOptions batch;
  std::string file = ".//default.ini";
  CLI::App* batchCommand =
      app.add_subcommand("batch", "Write the register/value pairs of a batch parameter file to each PCS");
  batchCommand->add_option("--pcs", pcs, "Address of a PCS (repeatable)")->required()->check(CLI::ValidIPV4);
  batchCommand->add_option("--file", file, "The batch parameter file (default .//default.ini)");
  // The limit here only bounds the option; the batch run lowers the number further to the count of
  // PCS.
  batchCommand->add_option("--parallel", batch.parallel, "PCS set up at once, each on its own connection (default 1)")
      ->check(CLI::Range(1, 1024));

  // Same default as for batch, so check without --file looks at the file that batch would write.
  std::string checkFile = ".//default.ini";
  CLI::App* checkCommand = app.add_subcommand(
      "check", "Check a batch parameter file as batch does and print its pairs as they will be written");
  checkCommand->add_option("--file", checkFile, "The batch parameter file (default .//default.ini)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help, the version or the error. Help and version give 0; the parser's own
    // error numbers are all turned into the usage status, so "--parallel 0" ends with 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : cli::kUsage;
  }

  // These switches are set before a command runs, so that its first frame and first log line
  // already follow them.
  if (traceOn) trace::SetEnabled(true);
  if (noSessionLog) sessionlog::SetEnabled(false);
  sessionlog::SetProgram(QStringLiteral("kelvane-cli"));
  // For the tests: a short stall limit for the firmware targets.
  if (const char* limit = std::getenv("KELVANE_STALL_LIMIT_MS"); limit && std::atoi(limit) > 0)
    asyncsocket::test_hooks::SetSendStallLimit(std::chrono::milliseconds(std::atoi(limit)));

  // Progress is drawn only if standard error is a terminal, so a redirected stream gets no control
  // sequences.
  cli::Output out(json, ::isatty(STDERR_FILENO) == 1);
  if (checkCommand->parsed()) return cli::RunCheckCommand(QString::fromStdString(checkFile), out);
  if (batchCommand->parsed()) {
    batch.pcs = ToList(pcs);
    batch.file = QString::fromStdString(file);
    return cli::RunBatchCommand(batch, out);
  }
  // check and batch have returned by now, so only update runs with a Qt application object.
  QCoreApplication application(argc, argv);
  update.pcs = ToList(pcs);
  update.firmware = QString::fromStdString(firmware);
  update.serverIp = QString::fromStdString(serverIp);
  return cli::RunUpdateCommand(update, out);
}
