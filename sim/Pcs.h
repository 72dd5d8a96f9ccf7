#pragma once
// One simulated PCS: its listener on the PCS port, the connections accepted there, its
// holding registers and its HMI. Several of them can share one event loop, each with its
// own address and settings.
#include "Hmi.h"
#include "Log.h"
#include "Modbus.h"
#include "Options.h"
#include "PcsLink.h"
#include "System.h"
#include "Watch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Pcs {
public:
  // `logPrefix` starts each of its log lines.
  Pcs(const Options& options, const std::string& password, std::string logPrefix);
  ~Pcs();
  Pcs(const Pcs&) = delete;
  Pcs& operator=(const Pcs&) = delete;

  // Opens the listener. False, with *error set, when it cannot.
  bool Listen(std::string* error);
  // Logs the settings and the address it listens on.
  void Announce() const;

  void AddWatches(Watches* into, int64_t now);
  int64_t NextDeadline(int64_t now) const;  // INT64_MAX: none
  void RunTimers(int64_t now);
  // Starts waiting HMI connections and forgets closed connections.
  void Sweep();

private:
  void Accept(int64_t now);

  const Options options_;
  const std::string& password_;
  const EventLog log_;
  ModbusServer modbus_{options_};
  Hmi hmi_{options_, log_};
  SocketId listener_ = kNoSocket;
  std::string listenText_;
  std::vector<std::unique_ptr<PcsLink>> links_;
  int linkCount_ = 0;
};

}  // namespace sim
