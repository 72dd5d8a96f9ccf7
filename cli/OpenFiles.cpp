#include "OpenFiles.h"

#include <sys/resource.h>

#include <limits>

namespace cli {

namespace {

constexpr long kPerConnection = 2;  // its socket, and a snapshot's or a stream's file beside it
constexpr long kProgramsOwn = 32;   // standard streams, the session log and its lock, the batch file, ...

}  // namespace

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return OpenFileLimit();
}

long OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<long>::max() : static_cast<long>(limit.rlim_cur);
}

long OpenFilesNeeded(long atOnce) { return kPerConnection * atOnce + kProgramsOwn; }

QString OpenFilesShortfall(const QString& what, long atOnce, long limit) {
  const long needed = OpenFilesNeeded(atOnce);
  if (needed <= limit) return {};
  return QStringLiteral("%1 needs about %2 open files; the limit is %3").arg(what).arg(needed).arg(limit);
}

}  // namespace cli
