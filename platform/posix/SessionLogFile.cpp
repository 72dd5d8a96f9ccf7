// The session log's file on Linux: under $XDG_STATE_HOME, locked with flock on its folder,
// opened relative to that folder with O_NOFOLLOW.
#include "platform/SessionLogFile.h"
#include "platform/SessionLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sessionlog {

namespace {

QString HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return QString::fromLocal8Bit(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
    return QString::fromLocal8Bit(entry->pw_dir);
  return QString();
}

// The folder for state data: $XDG_STATE_HOME when it is an absolute path (a relative one is
// to be ignored), otherwise ~/.local/state.
QString StateFolder() {
  const QString set = QString::fromLocal8Bit(std::getenv("XDG_STATE_HOME"));
  if (!set.isEmpty() && QDir::isAbsolutePath(set)) return set;
  return HomeFolder() + QStringLiteral("/.local/state");
}

AppendFailure Failed(const char* what, int error) {
  return {what, error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString()};
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates the folder and those above it that are missing; errno tells why when it fails.
bool MakeFolders(const std::string& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int Get() const { return m_fd; }

private:
  int m_fd;
};

// The log file in the open folder, for appending. Never through a symbolic link (someone could
// point it at a file of their choice, or a dangling one at a file to be created) and never a
// FIFO, device or folder; errno tells why when it fails: ELOOP for a link, EISDIR for a folder,
// EINVAL for anything else that is not a regular file.
int OpenLog(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // What stands there says more than the open's errno (a FIFO without a reader gives ENXIO).
    const int error = errno;
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      errno = error;
    } else if (S_ISLNK(status.st_mode)) {
      errno = ELOOP;
    } else if (S_ISDIR(status.st_mode)) {
      errno = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
      errno = EINVAL;
    } else {
      errno = error;
    }
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

QString Path() { return StateFolder() + QStringLiteral("/kelvane/session.log"); }

std::optional<AppendFailure> AppendLine(const QString& path, const std::string& line) {
  const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
  const QByteArray olderName = name + ".1";
  if (!MakeFolders(folderName.toStdString())) return Failed("its folder cannot be created", errno);
  const Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return Failed("its folder cannot be opened", errno);
  struct stat folderStatus {};
  if (::fstat(folder.Get(), &folderStatus) != 0) return Failed("its folder cannot be read", errno);
  // A folder of another user's could hold a link or file of theirs under the log's name.
  if (folderStatus.st_uid != ::geteuid()) return Failed("its folder belongs to another user", 0);
  // A file system without locks leaves only the rotation unguarded; the line is written all the same.
  while (::flock(folder.Get(), LOCK_EX) != 0 && errno == EINTR) {}

  Descriptor log(OpenLog(folder.Get(), name.constData()));
  if (log.Get() < 0)
    return errno == ELOOP    ? Failed("it is a symbolic link", 0)
           : errno == EISDIR ? Failed("it is a folder", 0)
           : errno == EINVAL ? Failed("it is not a regular file", 0)
                             : Failed("it cannot be opened", errno);
  struct stat status {};
  if (::fstat(log.Get(), &status) != 0) return Failed("it cannot be read", errno);
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) + line.size() > kSizeLimit) {
    if (::renameat(folder.Get(), name.constData(), folder.Get(), olderName.constData()) != 0)
      return Failed("it cannot be rotated", errno);
    log.Reset(OpenLog(folder.Get(), name.constData()));
    if (log.Get() < 0) return Failed("it cannot be opened", errno);
    status.st_size = 0;
  }
  if (WriteAll(log.Get(), line)) return std::nullopt;
  const int error = errno;
  // A part of the line (a full disk) must not stay: the next line would be glued onto it.
  while (::ftruncate(log.Get(), status.st_size) != 0 && errno == EINTR) {}
  return Failed("it cannot be appended to", error);
}

}  // namespace sessionlog
