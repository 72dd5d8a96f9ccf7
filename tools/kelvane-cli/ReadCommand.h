#pragma once
// kelvane-cli read: a snapshot of the registers that a batch file names, taken from each PCS
// into a batch file of the same form, which `batch` writes back as it is.

#include "Output.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace cli {

struct ReadOptions {
  std::vector<std::string> pcs;  // in command-line order
  std::string file;
  std::string out;  // the snapshot (one PCS) or their folder; empty: ADDRESS.ini in the current folder
  int parallel = 1;
};

// Adds the command and its options to `app`.
CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options);

// Reads the registers from every PCS, up to `parallel` of them at once, and writes a snapshot
// of each; prints the summary table. The exit status.
int RunReadCommand(const ReadOptions& options, Output& out);

}  // namespace cli
