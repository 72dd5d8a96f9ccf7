/*
 * Asks Windows for the process's working set and handle count, where -1 stands for a failed call,
 * and for the calling thread's processor time, where a failure gives 0.
 */
#include "support/ProcessFigures.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace kelvane::test {

long long ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long long>(counters.WorkingSetSize);
}

int OpenHandles() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

double ThreadCpuSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    // The halves form one 64-bit count: high 1 and low 0 are 4294967296 ticks, about 429.5 s.
    return static_cast<double>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 1e7;  // in units of 100 ns
}

}  // namespace kelvane::test
