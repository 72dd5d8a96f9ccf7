/*
 * Builds each line from several stdio calls: local wall-clock time with the microseconds cut down
 * to milliseconds (345999 prints as .345), the caller's formatted text, a newline and a flush.
 */
#include "Log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace sim {

void Log(const char* format, ...) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::printf("%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<long>(now.tv_usec / 1000));
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace sim
