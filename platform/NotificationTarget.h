#pragma once
// What the socket notification machinery delivers to: the object that owns an open socket.

namespace asyncsocket {

class NotificationTarget {
public:
  // The argument is 0, or for OnClose the errno value of a broken connection.
  virtual void OnAccept(int nErrorCode) = 0;
  virtual void OnReceive(int nErrorCode) = 0;
  virtual void OnClose(int nErrorCode) = 0;

protected:
  ~NotificationTarget() = default;
};

}  // namespace asyncsocket
