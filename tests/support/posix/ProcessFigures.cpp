#include "support/ProcessFigures.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace kelvane::test {

long long ResidentBytes() {
  QFile status(QStringLiteral("/proc/self/statm"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = status.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// The event descriptors of Qt's and GLib's event machinery are not counted: it makes one of
// them lazily after start-up, which on a loaded machine can come after a count that a test
// compares with (seen: one eventfd more, nothing else).
int OpenHandles() {
  DIR* list = ::opendir("/proc/self/fd");
  if (!list) return -1;
  int open = 0;
  while (const dirent* entry = ::readdir(list)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(list)) continue;
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string_view(target) == "anon_inode:[eventfd]")
      continue;
    ++open;
  }
  ::closedir(list);
  return open;
}

double ThreadCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace kelvane::test
