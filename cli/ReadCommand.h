#pragma once
// kelvane-cli read: a snapshot of the registers that a batch file names, taken from each PCS
// into a batch file of the same form, which `batch` writes back as it is; or a quick look at
// a run of registers, printed and nowhere stored.

#include "CommandLine.h"
#include "Output.h"

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

struct ReadOptions {
  PcsOptions pcs;
  std::string file;  // the batch file whose registers are read; empty for a quick look
  std::string out;   // the snapshot (one PCS) or their folder; empty: ADDRESS.ini in the current folder
  int parallel = 1;
  int first = -1;  // the first register of a quick look (--register); -1: none
  int count = 1;   // registers of a quick look
};

// Adds the command and its options to `app`.
CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options);

// Reads the registers from every PCS, up to `parallel` of them at once; writes a snapshot of
// each, or prints each register's value for a quick look; prints the summary table. The exit
// status.
int RunReadCommand(const ReadOptions& options, Output& out);

}  // namespace cli
