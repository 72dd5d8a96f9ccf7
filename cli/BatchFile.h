#pragma once
// The batch file of kelvane-cli: what is wrong with it before a PCS is touched, and the words
// with which a batch ended.

#include "batch/BatchRun.h"

#include <QString>

namespace cli {

// Why the file at `path`, shown as `name`, cannot be read as a batch file, as the message
// for the user: "batch file NAME: " and the system's words ("No such file or directory",
// "Permission denied", "Is a directory"), or "batch file NAME is not a regular file" (a FIFO,
// a device); empty when it can. Never waits.
QString FileProblem(const QString& path, const QString& name);

// The fixed word of a batch's outcome for programs: complete, stopped, refused, no_reply,
// invalid_reply or link_lost.
QString OutcomeWord(const batch::BatchOutcome& outcome);

}  // namespace cli
