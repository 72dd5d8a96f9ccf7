#pragma once
// The file calls of kelvane-cli that differ by system, each a thin wrapper of the system's own:
// what is at a path, which file it is, opening without waiting, writing a new file and giving
// it its name. Errors come back as errno values on every system, so that the messages built on
// them (std::strerror) use the same words everywhere. Implemented in cli/posix and cli/win32.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace cli::sysfiles {

// Which file: the device and the inode on Linux, the volume serial number and the file index
// on Windows. Two paths with equal ids name the same file, whatever their spelling or links.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

enum class Kind {
  Regular,
  Folder,
  Link,   // a symbolic link (on Windows also a junction), seen only when links are not followed
  Other,  // a device, a FIFO, a socket
};

struct Entry {
  Kind kind = Kind::Other;
  std::optional<FileId> id;       // none for what the system gives no id (a Windows device or pipe)
  bool ours = true;               // owned by the user the program runs as
  std::uint32_t permissions = 0;  // what a new file takes over from it (SetPermissions)
};

// What is at `path` itself, a link not followed; nullopt when nothing is or it cannot be seen.
std::optional<Entry> LookAt(const QString& path);
// What `path` leads to, links followed.
std::optional<Entry> Follow(const QString& path);
// The file standard output writes into, when it is one (not a terminal or a pipe).
std::optional<FileId> StandardOutputFile();

// An open file: a descriptor on Linux, a HANDLE on Windows.
using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

// Standard output, to write a snapshot's bytes into as they are.
Handle StandardOutput();

// Opens for reading without waiting for a writer (a FIFO) and without becoming the controlling
// terminal; links are followed. With `holdName` the file cannot be renamed or removed while it
// is open where the system allows that, so that PathOf keeps naming it. 0 or the errno value.
int OpenForReading(const std::string& nativeName, bool holdName, Handle* handle);
int OpenForReading(const QString& path, bool holdName, Handle* handle);
// The kind of an open file (never Link). 0 or the errno value.
int KindOf(Handle handle, Kind* kind);
// A path that opens the very file `handle` has open, whatever its name is made of.
QString PathOf(Handle handle);

// Creates `path` for writing; EEXIST when anything is there already (a link included).
int CreateNew(const QString& path, Handle* handle);
// Gives the file the permissions of an Entry's.
int SetPermissions(Handle handle, std::uint32_t permissions);
// Writes all of `bytes`; Sync makes them durable.
int WriteAll(Handle handle, const QByteArray& bytes);
int Sync(Handle handle);
int Close(Handle handle);

// Gives `from` the name `to` in one step; with `replace` false, EEXIST rather than replacing
// anything there.
int Rename(const QString& from, const QString& to, bool replace);
void Remove(const QString& path);

}  // namespace cli::sysfiles
