/*
 * Holds the test settings in file-level variables that the setters write and the detail functions
 * read afresh on each call. Nothing locks them, so set and read them on one thread.
 */
#include "platform/SocketTestHooks.h"

namespace {

constexpr std::chrono::milliseconds kDefaultSendStallLimit{30000};

bool g_initFailure = false;
std::optional<std::chrono::milliseconds> g_sendStallLimit;
bool g_progressUntold = false;

}  // namespace

namespace asyncsocket::test_hooks {

void SetInitFailure(bool fail) { g_initFailure = fail; }

void SetSendStallLimit(std::optional<std::chrono::milliseconds> limit) { g_sendStallLimit = limit; }

void SetProgressUntold(bool untold) { g_progressUntold = untold; }

}  // namespace asyncsocket::test_hooks

namespace asyncsocket::detail {

bool InitFails() { return g_initFailure; }

// Without an override this is 30000 ms, of which Deliver takes an eighth, 3750 ms, between stall
// checks.
std::chrono::milliseconds SendStallLimit() { return g_sendStallLimit.value_or(kDefaultSendStallLimit); }

bool ProgressUntold() { return g_progressUntold; }

}  // namespace asyncsocket::detail
