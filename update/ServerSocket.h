#pragma once
// The update server (placeholder until the socket classes land).

class serverSocket {
public:
  virtual ~serverSocket() = default;
};
