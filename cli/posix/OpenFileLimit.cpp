#include "cli/OpenFiles.h"

#include "platform/ConnectionEnd.h"

#include <sys/resource.h>

#include <algorithm>

namespace cli {

namespace {

// The sockets layer refuses a descriptor numbered beyond its table: a higher limit is of no use.
constexpr rlim_t kMost = connectionend::kTableSlots;

}  // namespace

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < std::min(limit.rlim_max, kMost)) {
    limit.rlim_cur = std::min(limit.rlim_max, kMost);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return OpenFileLimit();
}

long OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<long>(std::min(limit.rlim_cur, kMost));  // RLIM_INFINITY is the largest value
}

}  // namespace cli
