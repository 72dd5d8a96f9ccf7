#include "cli/OpenFiles.h"

#include "platform/ConnectionEnd.h"

namespace cli {

namespace {

// Windows has no open-files limit that can be raised: sockets and files opened with CreateFileW
// are handles, of which a process may hold 2^24; the sockets layer takes sockets numbered
// within its table only, which holds fewer. The C library's own descriptors (_setmaxstdio) are
// not used for either.
constexpr long kSocketsAtMost = static_cast<long>(connectionend::kTableSlots);

}  // namespace

long RaiseOpenFileLimit() { return OpenFileLimit(); }

long OpenFileLimit() { return kSocketsAtMost; }

}  // namespace cli
