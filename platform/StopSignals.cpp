#include "platform/StopSignals.h"

// The handlers are in platform/posix/StopSignals.cpp and platform/win32/StopSignals.cpp.

#include <atomic>

namespace stopsignals {

namespace {

std::atomic<int> g_resetHolders{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

EndConnectionsOnStop::EndConnectionsOnStop() { ++g_resetHolders; }
EndConnectionsOnStop::~EndConnectionsOnStop() { --g_resetHolders; }

bool EndingConnections() { return g_resetHolders.load() > 0; }

}  // namespace stopsignals
