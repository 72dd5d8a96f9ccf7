#include "SnapshotFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace cli {

namespace {

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString WriteSnapshotFile(const QString& path, const QByteArray& bytes, Existing existing) {
  const std::string target = QFile::encodeName(path).toStdString();
  struct stat there {};
  const bool exists = ::lstat(target.c_str(), &there) == 0;
  if (exists && existing == Existing::Keep) return Reason(EEXIST);
  // The name itself is replaced, never what a link there points to (think of /dev/stdout).
  if (exists && S_ISLNK(there.st_mode))
    return QStringLiteral("a symbolic link: a snapshot is never written through one");
  // A device, a pipe or a folder is never replaced by a file (think of /dev/null).
  if (exists && !S_ISREG(there.st_mode)) return QStringLiteral("not a regular file");
  if (exists && there.st_uid != ::geteuid()) return QStringLiteral("a file of another user");

  // A name of its own beside the target (process and a count: several PCS write at once).
  static std::atomic<unsigned> count{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = target + ".kelvane-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Reason(errno);
  }
  if (fd < 0) return Reason(EEXIST);
  int error = 0;
  if (exists && ::fchmod(fd, there.st_mode & 07777) != 0) error = errno;
  for (qsizetype done = 0; error == 0 && done < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0)
      error = errno;
    else
      done += put;
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && existing == Existing::Replace && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error == 0 && existing == Existing::Keep &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Reason(error);
  }
  return {};
}

QString WriteToStandardOutput(const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Reason(errno);
    done += put;
  }
  return {};
}

}  // namespace cli
