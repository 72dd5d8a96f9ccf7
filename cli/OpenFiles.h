#pragma once
// The open-files limit is the tool's to look after: each PCS or target worked on at once holds
// a connection, and a snapshot or a trace may hold a file beside it. Running out part-way
// would look like PCS that cannot be reached.

#include <QString>

namespace cli {

// Raises the soft limit of open files to the hard limit, as servers do, but no further than
// the sockets the platform layer can number (connectionend::kTableSlots). The soft limit
// after. On Windows, which has no such limit, the number of sockets the layer can number.
// (cli/posix, cli/win32)
long RaiseOpenFileLimit();
// The soft limit of open files, at most the sockets the layer can number (on Windows: that).
long OpenFileLimit();

// About how many open files `atOnce` PCS or targets worked on at the same time take, the
// program's own included.
long OpenFilesNeeded(long atOnce);

// Empty when `atOnce` fits into `limit`; else why not, naming `what` ("--parallel 1000"):
// "--parallel 1000 needs about 2032 open files; the limit is 1024".
QString OpenFilesShortfall(const QString& what, long atOnce, long limit);

}  // namespace cli
