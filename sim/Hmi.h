#pragma once
// The PCS's HMI panel as a firmware target: after an accepted unlock message it connects to
// the update server at the PC's address, takes each firmware stream, and once a stream has
// been idle reports its byte count and SHA-256 and answers "OK <count> bytes". With --hello it
// first greets the update server with a text of its own.
#include "Log.h"
#include "Options.h"
#include "Sha256.h"
#include "System.h"
#include "Watch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Hmi {
public:
  Hmi(const Options& options, const EventLog& log) : options_(options), log_(log) {}
  ~Hmi();
  Hmi(const Hmi&) = delete;
  Hmi& operator=(const Hmi&) = delete;

  // Opens the configured number of connections to the update server at `address` (the PC's
  // address from an unlock message), one after the other.
  void Start(const std::string& address);

  void AddWatches(Watches* into);
  int64_t NextDeadline() const;  // INT64_MAX: none
  void RunTimers(int64_t now);
  // Starts the next waiting connection and forgets the closed ones.
  void Sweep();

private:
  enum class State { Waiting, Connecting, Connected };
  // One connection of the HMI to the update server.
  struct Target {
    int id = 0;
    SocketId socket = kNoSocket;
    State state = State::Waiting;
    std::string address;  // the PC's address from the unlock message
    uint64_t count = 0;
    Sha256 hash;  // of the stream so far
    int64_t lastReceived = 0;
    bool stalled = false;   // reads no more (--stall-after)
    int64_t resumeAt = -1;  // >= 0: rests until then (--read-pause)
    bool dead = false;
  };

  void ConnectNext();
  void FinishConnect(Target& target);
  void Receive(Target& target, int64_t now);
  void Stall(Target& target);
  // The end of a stalled target's connection, which it no longer reads.
  void Drop(Target& target);
  void ReportStream(Target& target, bool sendStatus);
  // Sends a text to the update server and logs it as `what` (status, hello).
  void SendText(Target& target, const char* what, const std::string& text);
  void Close(Target& target);

  const Options& options_;
  const EventLog& log_;
  std::vector<std::unique_ptr<Target>> targets_;
  int targetCount_ = 0;
};

}  // namespace sim
