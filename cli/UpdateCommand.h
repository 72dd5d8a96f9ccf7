#pragma once
// kelvane-cli update: the dialog's firmware update for one PCS or many, without a window.
// Needs a QCoreApplication: the update server's notifications run on Qt's loop.

#include "Output.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace cli {

struct UpdateOptions {
  QStringList pcs;           // in command-line order
  std::uint16_t port = 502;  // of the unlock connection to each PCS
  std::string firmware;      // the file's name as given, byte for byte
  QString serverIp;          // empty: the PC's first address, as the dialog finds it
  int targets = 0;           // 0: one per PCS
  double joinTimeout = 60;   // seconds
};

// Starts the update server, unlocks every PCS, waits for the targets and streams the file
// to all of them. The exit status.
int RunUpdateCommand(const UpdateOptions& options, Output& out);

}  // namespace cli
