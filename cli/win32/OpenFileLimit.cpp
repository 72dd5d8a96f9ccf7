#include "cli/OpenFiles.h"

namespace cli {

namespace {

// Windows has no open-files limit that can be raised: sockets and files opened with CreateFileW
// are handles, of which a process may hold 2^24. The C library's own descriptors (_setmaxstdio)
// are not used for either.
constexpr long kHandlesPerProcess = 1L << 24;

}  // namespace

long RaiseOpenFileLimit() { return OpenFileLimit(); }

long OpenFileLimit() { return kHandlesPerProcess; }

}  // namespace cli
