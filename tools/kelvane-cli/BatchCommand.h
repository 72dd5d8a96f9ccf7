#pragma once
// kelvane-cli batch: the dialog's batch parameter setting on one PCS or many.

#include "Output.h"

#include <QString>
#include <QStringList>

namespace cli {

struct BatchOptions {
  QStringList pcs;  // in command-line order
  QString file;     // "-": standard input
  int parallel = 1;
};

// Writes the file's pairs to every PCS, up to `parallel` of them at once, each on its own
// connection and thread; prints the summary table. The exit status.
int RunBatchCommand(const BatchOptions& options, Output& out);

}  // namespace cli
