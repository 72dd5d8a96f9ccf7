/*
 * Prints events as time-stamped lines on standard output. Log and EventLog differ only in the
 * prefix they hand to Write, which does the formatting.
 */
#include "Log.h"

#include "System.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace sim {
namespace {

void Write(const std::string& prefix, const char* format, va_list args) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::tm local = LocalTime(system_clock::to_time_t(now));
  // Comes from the same reading as the seconds, so the two cannot disagree at a change of second.
  // A count of 1700000000345 ms gives 345.
  const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::printf("%02d:%02d:%02d.%03ld %s", local.tm_hour, local.tm_min, local.tm_sec, ms, prefix.c_str());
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
