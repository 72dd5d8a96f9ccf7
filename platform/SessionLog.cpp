#include "platform/SessionLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace sessionlog {

namespace {

// -1: not decided yet (the environment is read at first use), 0: off, 1: on.
std::atomic<int> g_state{-1};
// Guards the file (size check, rotation, append), the program name and the warning.
std::mutex g_mutex;
QString g_program = QStringLiteral("kelvane");
bool g_warned = false;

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

QString Stamp() {
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc() / 60;
  return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
         QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
}

// One warning for the whole run; `error` 0 when the reason says it all.
void WarnOnce(const QString& path, const char* what, int error) {
  if (g_warned) return;
  g_warned = true;
  if (error != 0)
    std::fprintf(stderr, "%s: the session log %s cannot be written (%s: %s); events are not recorded\n",
                 qPrintable(g_program), qPrintable(path), what, std::strerror(error));
  else
    std::fprintf(stderr, "%s: the session log %s cannot be written (%s); events are not recorded\n",
                 qPrintable(g_program), qPrintable(path), what);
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
// FIFO, device or folder; errno tells why when it fails.
int OpenLog(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Appends the line to the file at `path`, moving the file aside first when the line would
// take it beyond the limit. Called with g_mutex held. Other programs append to the same log:
// one lock on the folder is held across the size check, the rotation and the append, so that
// two of them never both rotate (the second would move a fresh log over the older one).
void Append(const QString& path, const std::string& line) {
  const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
  const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
  const QByteArray olderName = name + ".1";
  if (!MakeFolders(folderName.toStdString())) return WarnOnce(path, "its folder cannot be created", errno);
  const Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return WarnOnce(path, "its folder cannot be opened", errno);
  struct stat folderStatus {};
  if (::fstat(folder.Get(), &folderStatus) != 0) return WarnOnce(path, "its folder cannot be read", errno);
  // A folder of another user's could hold a link or file of theirs under the log's name.
  if (folderStatus.st_uid != ::geteuid()) return WarnOnce(path, "its folder belongs to another user", 0);
  // A file system without locks leaves only the rotation unguarded; the line is written all the same.
  while (::flock(folder.Get(), LOCK_EX) != 0 && errno == EINTR) {}

  Descriptor log(OpenLog(folder.Get(), name.constData()));
  if (log.Get() < 0)
    return errno == ELOOP    ? WarnOnce(path, "it is a symbolic link", 0)
           : errno == EINVAL ? WarnOnce(path, "it is not a regular file", 0)
                             : WarnOnce(path, "it cannot be opened", errno);
  struct stat status {};
  if (::fstat(log.Get(), &status) != 0) return WarnOnce(path, "it cannot be read", errno);
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) + line.size() > kSizeLimit) {
    if (::renameat(folder.Get(), name.constData(), folder.Get(), olderName.constData()) != 0)
      return WarnOnce(path, "it cannot be rotated", errno);
    log.Reset(OpenLog(folder.Get(), name.constData()));
    if (log.Get() < 0) return WarnOnce(path, "it cannot be opened", errno);
    status.st_size = 0;
  }
  if (WriteAll(log.Get(), line)) return;
  const int error = errno;
  // A part of the line (a full disk) must not stay: the next line would be glued onto it.
  while (::ftruncate(log.Get(), status.st_size) != 0 && errno == EINTR) {}
  WarnOnce(path, "it cannot be appended to", error);
}

}  // namespace

bool Enabled() {
  int state = g_state.load(std::memory_order_relaxed);
  if (state < 0) {
    const QByteArray value = QByteArray(std::getenv(kSwitchVariable)).trimmed().toLower();
    state = value == "off" || value == "0" ? 0 : 1;
    int undecided = -1;
    // A SetEnabled that came meanwhile wins.
    if (!g_state.compare_exchange_strong(undecided, state)) state = undecided;
  }
  return state == 1;
}

void SetEnabled(bool on) { g_state = on ? 1 : 0; }

void SetProgram(const QString& name) {
  const std::lock_guard lock(g_mutex);
  g_program = name;
}

QString Path() { return StateFolder() + QStringLiteral("/kelvane/session.log"); }

void Write(const QString& event) {
  if (!Enabled()) return;
  QString text = event;
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString path = Path();
  const std::lock_guard lock(g_mutex);
  const std::string line =
      (Stamp() + QLatin1Char(' ') + g_program + QStringLiteral("[%1]: ").arg(::getpid()) + text + QLatin1Char('\n'))
          .toStdString();
  Append(path, line);
}

namespace test_hooks {
void ReadEnvironmentAgain() {
  g_state = -1;
  const std::lock_guard lock(g_mutex);
  g_warned = false;
}
}  // namespace test_hooks

}  // namespace sessionlog
