#include "platform/Trace.h"

#include "platform/PeerAddress.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace trace {

namespace {

// -1: not decided yet (the environment is read at first use), 0: off, 1: on.
std::atomic<int> g_state{-1};
std::mutex g_outputMutex;

}  // namespace

bool Enabled() {
  int state = g_state.load(std::memory_order_relaxed);
  if (state < 0) {
    const char* value = std::getenv(kTraceVariable);
    state = value && std::strcmp(value, "1") == 0 ? 1 : 0;
    int undecided = -1;
    // A SetEnabled that came meanwhile wins.
    if (!g_state.compare_exchange_strong(undecided, state)) state = undecided;
  }
  return state == 1;
}

void SetEnabled(bool on) { g_state = on ? 1 : 0; }

void Bytes(const char* what, winsock::SOCKET s, bool sent, std::span<const std::uint8_t> bytes,
           std::size_t maskedBytes) {
  if (!Enabled()) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  line += " trace ";
  line += what;
  line += ' ';
  line += PeerAddressText(s, true);
  line += sent ? " sent " : " received ";
  line += std::to_string(bytes.size());
  line += " bytes:";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += ' ';
    if (i < maskedBytes) {
      line += "**";
    } else {
      line += kDigits[bytes[i] >> 4];
      line += kDigits[bytes[i] & 0x0F];
    }
  }
  line += '\n';
  // One write a line, so that lines of threads that trace at once never interleave.
  const std::lock_guard lock(g_outputMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace test_hooks {
void ReadEnvironmentAgain() { g_state = -1; }
}  // namespace test_hooks

}  // namespace trace
