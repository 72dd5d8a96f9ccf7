#include "Log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace sim {
namespace {

void Write(const std::string& prefix, const char* format, va_list args) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::printf("%02d:%02d:%02d.%03ld %s", local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<long>(now.tv_usec / 1000), prefix.c_str());
  std::vprintf(format, args);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write({}, format, args);
  va_end(args);
}

void EventLog::operator()(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  Write(prefix_, format, args);
  va_end(args);
}

}  // namespace sim
