#pragma once
// One connection accepted on the PCS port. Its first byte tells what it carries: the unlock
// message (password and PC address; it starts with a capital letter) or Modbus TCP requests,
// answered in order, with the configured faults.
#include "Hmi.h"
#include "Log.h"
#include "Modbus.h"
#include "Options.h"
#include "System.h"
#include "Watch.h"

#include <cstdint>
#include <deque>
#include <string>

namespace sim {

class PcsLink {
public:
  // What a link reaches: the PCS's settings and registers, its HMI (which an accepted unlock
  // message starts) and its log.
  struct Peers {
    const Options& options;
    const std::string& password;
    ModbusServer& modbus;
    Hmi& hmi;
    const EventLog& log;
  };

  PcsLink(int id, SocketId socket, int64_t now, const Peers& peers)
      : id_(id), socket_(socket), lastReceived_(now), peers_(peers) {}
  ~PcsLink() { Close(); }
  PcsLink(const PcsLink&) = delete;
  PcsLink& operator=(const PcsLink&) = delete;

  bool Dead() const { return dead_; }
  void AddWatch(Watches* into, int64_t now);
  int64_t NextDeadline(int64_t now) const;  // INT64_MAX: none
  void RunTimers(int64_t now);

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

  void Receive(int64_t now);
  void HandleModbus(int64_t now);
  void SendDueReplies(int64_t now);
  void JudgeUnlock();
  int64_t UnlockIdleMs() const;
  void Close();

  const int id_;
  SocketId socket_;
  Kind kind_ = Kind::Unknown;
  std::string in_;
  int64_t lastReceived_;
  bool judged_ = false;  // unlock message already judged
  std::deque<Reply> replies_;
  bool dead_ = false;
  const Peers peers_;
};

}  // namespace sim
