#pragma once
// What a target connection tells the update server that accepted it.

#include "platform/Types.h"

class CClientSocket;

class ClientSocketOwner {
public:
  // The target sent text: one read of it, without its line end.
  virtual void OnTargetLine(const CClientSocket& client, const CString& line) = 0;
  // The connection has ended: it leaves the list and is closed (`client` is deleted).
  virtual void Release(CClientSocket* client) = 0;

protected:
  ~ClientSocketOwner() = default;
};
