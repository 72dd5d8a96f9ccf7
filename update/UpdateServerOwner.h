#pragma once
// What the update server tells the one who runs it (the dialog, or the command-line tool).

#include "platform/Types.h"
#include "platform/Winsock.h"

class UpdateServerOwner {
public:
  // A target connected to the update server.
  virtual void LogJoin(winsock::SOCKADDR_IN peer) = 0;
  // A target sent text: one read of it, without its line end.
  virtual void LogTargetLine(const CString& line) = 0;
  // The same with the address of the target that sent it, for an owner that tells targets
  // apart; by default the line alone.
  virtual void LogTargetLineFrom(const CString& address, const CString& line) {
    (void)address;
    LogTargetLine(line);
  }

protected:
  ~UpdateServerOwner() = default;
};
