/*
 * Wraps the system's file calls, with a descriptor number as the handle. Calls that act on a file
 * mostly return 0 or errno, while those that look one up return no value on failure. Together they
 * let a caller fill a new file, set its permissions, sync and close it, and only then rename it
 * into place.
 */
#include "cli/SystemFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace cli::sysfiles {

namespace {

Entry FromStatus(const struct stat& st) {
  const Kind kind = S_ISLNK(st.st_mode)   ? Kind::Link
                    : S_ISDIR(st.st_mode) ? Kind::Folder
                    : S_ISREG(st.st_mode) ? Kind::Regular
                                          : Kind::Other;
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky: mode 0100644 becomes 0644.
  return {kind, FileId{st.st_dev, st.st_ino}, st.st_uid == ::geteuid(), static_cast<std::uint32_t>(st.st_mode & 07777)};
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

int Fd(Handle handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<Entry> LookAt(const QString& path) {
  struct stat st {};
  // lstat does not follow a link in the last part of the path, so Kind::Link can come from here
  // but not from Follow.
  if (::lstat(Native(path).c_str(), &st) != 0) return std::nullopt;
  return FromStatus(st);
}

std::optional<Entry> Follow(const QString& path) {
  struct stat st {};
  if (::stat(Native(path).c_str(), &st) != 0) return std::nullopt;
  return FromStatus(st);
}

std::optional<FileId> StandardOutputFile() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

Handle StandardOutput() { return STDOUT_FILENO; }

int OpenForReading(const std::string& nativeName, bool, Handle* handle) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(nativeName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  *handle = fd;
  return fd < 0 ? errno : 0;
}

int OpenForReading(const QString& path, bool holdName, Handle* handle) {
  return OpenForReading(Native(path), holdName, handle);
}

int KindOf(Handle handle, Kind* kind) {
  struct stat st {};
  if (::fstat(Fd(handle), &st) != 0) return errno;
  *kind = FromStatus(st).kind;
  return 0;
}

// The descriptor's own path opens the same file again, even if its name has been given to
// another file meanwhile.
QString PathOf(Handle handle) { return QStringLiteral("/proc/self/fd/%1").arg(handle); }

int CreateNew(const QString& path, Handle* handle) {
  // O_EXCL fails with EEXIST if the name is taken, even by a dangling link, so no existing file is
  // written to.
  const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  *handle = fd;
  return fd < 0 ? errno : 0;
}

int SetPermissions(Handle handle, std::uint32_t permissions) {
  return ::fchmod(Fd(handle), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int WriteAll(Handle handle, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at byte
    // 4 with 6 left.
    const ssize_t put = ::write(Fd(handle), bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    done += put;
  }
  return 0;
}

int Sync(Handle handle) { return ::fdatasync(Fd(handle)) == 0 ? 0 : errno; }

int Close(Handle handle) { return ::close(Fd(handle)) == 0 ? 0 : errno; }

int Rename(const QString& from, const QString& to, bool replace) {
  // rename replaces an existing target in one step; RENAME_NOREPLACE makes the kernel refuse with
  // EEXIST instead, leaving no gap between check and rename.
  const int done = replace
                       ? ::rename(Native(from).c_str(), Native(to).c_str())
                       : ::renameat2(AT_FDCWD, Native(from).c_str(), AT_FDCWD, Native(to).c_str(), RENAME_NOREPLACE);
  return done == 0 ? 0 : errno;
}

void Remove(const QString& path) { ::unlink(Native(path).c_str()); }

}  // namespace cli::sysfiles
