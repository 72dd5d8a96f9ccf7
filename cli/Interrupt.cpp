/*
 * Keeps one atomic stop flag that threads may set or read without a lock; nothing here clears it.
 */
#include "Interrupt.h"

#include <atomic>

namespace cli::interrupt {

namespace {

std::atomic<bool> g_requested{false};

}  // namespace

bool Requested() { return g_requested; }

void Request() { g_requested = true; }

}  // namespace cli::interrupt
