#pragma once
// kelvane-cli batch: the dialog's batch parameter setting on one PCS or many, and the looks
// before and after a write that the dialog does not take: a dry run, writing only what
// differs, reading each write back, and a snapshot to go back to.

#include "Output.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace cli {

struct BatchOptions {
  QStringList pcs;  // in command-line order
  std::uint16_t port = 502;
  std::uint8_t unit = 1;  // Modbus unit id of every request
  QString file;           // "-": standard input
  int parallel = 1;
  bool dryRun = false;         // read and compare; write nothing
  bool skipUnchanged = false;  // write only the pairs whose register holds another value
  bool verify = false;         // read each confirmed write back
  std::string backup;          // not empty: the snapshot's file (one PCS) or folder, taken first
};

// Adds --dry-run, --skip-unchanged, --verify and --backup to the batch command.
void AddBatchLookOptions(CLI::App* batchCommand, BatchOptions& options);

// Writes the file's pairs to every PCS, up to `parallel` of them at once, each on its own
// connection and thread; prints the summary table. The exit status.
int RunBatchCommand(const BatchOptions& options, Output& out);

}  // namespace cli
