#pragma once
// Writing a snapshot file whole or not at all: the bytes go to a new file beside it, made
// durable, which then takes the snapshot's name in one step. A reader never sees half a
// snapshot, and a snapshot that was there stays as it was when the write fails.

#include <QByteArray>
#include <QString>

namespace cli {

enum class Existing {
  Replace,  // a regular file of this user at the path is replaced
  Keep,     // anything at the path is kept, and the write fails
};

// Writes `bytes` to `path` (its folder exists). A file that was there keeps its permissions;
// a new one gets 0666 less the umask. The path's last name is never followed: a symbolic link
// there is refused, as are anything but a regular file and a file of another user. Empty on
// success, else the reason.
QString WriteSnapshotFile(const QString& path, const QByteArray& bytes, Existing existing);

// Writes all of `bytes` to standard output. Empty on success, else the reason.
QString WriteToStandardOutput(const QByteArray& bytes);

}  // namespace cli
