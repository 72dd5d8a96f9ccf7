#include "platform/SessionLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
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

void WarnOnce(const QString& path, const char* what, int error) {
  if (g_warned) return;
  g_warned = true;
  std::fprintf(stderr, "%s: the session log %s cannot be written (%s: %s); events are not recorded\n",
               qPrintable(g_program), qPrintable(path), what, std::strerror(error));
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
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

// Appends the line to the file at `path`, moving the file aside first when the line would
// take it beyond the limit. Called with g_mutex held.
void Append(const QString& path, const std::string& line) {
  const QByteArray file = QFile::encodeName(path);
  if (!MakeFolders(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString()))
    return WarnOnce(path, "its folder cannot be created", errno);

  struct stat status {};
  if (::stat(file.constData(), &status) == 0 && status.st_size > 0 &&
      static_cast<std::uint64_t>(status.st_size) + line.size() > kSizeLimit) {
    const QByteArray older = file + ".1";
    if (::rename(file.constData(), older.constData()) != 0) return WarnOnce(path, "it cannot be rotated", errno);
  }

  const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return WarnOnce(path, "it cannot be opened", errno);
  const bool written = WriteAll(fd, line);
  const int error = errno;
  ::close(fd);
  if (!written) WarnOnce(path, "it cannot be appended to", error);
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
