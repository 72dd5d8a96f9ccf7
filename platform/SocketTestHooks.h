#pragma once
// Settings of the socket layer that tests change.

#include <chrono>
#include <optional>

namespace asyncsocket::test_hooks {
// While set, AfxSocketInit fails (returns FALSE and does nothing).
void SetInitFailure(bool fail);
// The send stall limit of CSocket::Send; nullopt restores the usual 30 seconds.
void SetSendStallLimit(std::optional<std::chrono::milliseconds> limit);
// While set, the layer cannot tell what a peer acknowledged, as under Wine.
void SetProgressUntold(bool untold);
}  // namespace asyncsocket::test_hooks

namespace asyncsocket::detail {
bool InitFails();
std::chrono::milliseconds SendStallLimit();
bool ProgressUntold();
}  // namespace asyncsocket::detail
