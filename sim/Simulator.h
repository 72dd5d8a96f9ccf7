#pragma once
// The event loop of kelvane-sim: one wait over the sockets of every simulated PCS (its
// listener, the connections to its port, its HMI's connections to the update server).
#include "Options.h"
#include "Pcs.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

class Simulator {
public:
  // One PCS for each entry of `pcs`.
  Simulator(const std::vector<Options>& pcs, std::string password);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens every PCS's listener. False, with *error set, when one cannot be opened.
  bool Listen(std::string* error);
  // Serves until a stop request: Ctrl-C or SIGTERM (on Windows: Ctrl-C, Ctrl-Break or the
  // console's close).
  void Run();

private:
  const std::string password_;
  std::vector<std::unique_ptr<Pcs>> pcs_;
};

}  // namespace sim
