#pragma once
// The event loop of kelvane-sim: one poll() over the PCS listener, the connections to the
// PCS port (each one an unlock message or a Modbus TCP link) and the HMI's connections to
// the update server.
#include "Modbus.h"
#include "Options.h"

#include <QCryptographicHash>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Simulator {
 public:
  Simulator(const Options& options, std::string password);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the PCS listener. False, with *error set, when it cannot.
  bool Listen(std::string* error);
  // Serves until SIGINT or SIGTERM.
  void Run();

 private:
  struct Reply {
    std::string bytes;
    size_t sent = 0;
    int64_t due = 0;       // not sent before this time (ms)
    int splitMs = -1;      // >= 0: one byte at a time, this far apart
    long closeAfter = -1;  // >= 0: close the link once this many bytes are out
  };
  // Replies that may wait for one client; while as many wait, its requests are not read.
  static constexpr std::size_t kMaxQueuedReplies = 64;
  enum class Kind { Unknown, Unlock, Modbus };
  // A connection accepted on the PCS port.
  struct Link {
    int id = 0;
    int fd = -1;
    Kind kind = Kind::Unknown;
    std::string in;
    int64_t lastReceived = 0;
    bool judged = false;  // unlock message already judged
    std::deque<Reply> replies;
    bool dead = false;
  };
  enum class TargetState { Waiting, Connecting, Connected };
  // One connection of the HMI to the update server.
  struct Target {
    int id = 0;
    int fd = -1;
    TargetState state = TargetState::Waiting;
    std::string address;  // the PC's address from the unlock message
    uint64_t count = 0;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    int64_t lastReceived = 0;
    bool dead = false;
  };

  void Accept(int64_t now);
  void Receive(Link& link, int64_t now);
  void HandleModbus(Link& link, int64_t now);
  void SendDueReplies(Link& link, int64_t now);
  void JudgeUnlock(Link& link);
  void StartHmi(const std::string& address);
  void ConnectNextTarget();
  void FinishConnect(Target& target);
  void Receive(Target& target, int64_t now);
  void ReportStream(Target& target, bool sendStatus);
  int64_t NextDeadline(int64_t now) const;
  void RunTimers(int64_t now);
  void CloseLink(Link& link);
  void CloseTarget(Target& target);

  const Options& options_;
  const std::string password_;
  ModbusServer modbus_;
  int listener_ = -1;
  std::string listenText_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<std::unique_ptr<Target>> targets_;
  int linkCount_ = 0;
  int targetCount_ = 0;
};

}  // namespace sim
