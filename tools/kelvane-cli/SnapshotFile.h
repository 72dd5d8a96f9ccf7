#pragma once
// Writing a snapshot file whole or not at all: the bytes go to a new file beside it, made
// durable, which then takes the snapshot's name in one step. A reader never sees half a
// snapshot, and a snapshot that was there stays as it was when the write fails.

#include <QByteArray>
#include <QString>

namespace cli {

// Writes `bytes` to `path` (its folder exists). A file that was there keeps its permissions;
// a new one gets 0666 less the umask. When the path is a symbolic link, the file it points to
// is the one replaced; a path that holds anything but a regular file is refused. Empty on
// success, else the reason.
QString ReplaceFile(const QString& path, const QByteArray& bytes);

}  // namespace cli
