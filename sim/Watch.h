#pragma once
// One socket of the simulator's event loop: what to wait for, and what to do once it is ready.
#include "System.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

struct Watch {
  SocketId socket = kNoSocket;
  short events = 0;  // Readiness bits
  std::function<void(short revents, int64_t now)> ready;
};

using Watches = std::vector<Watch>;

}  // namespace sim
