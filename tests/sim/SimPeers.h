#pragma once
// The test's side of kelvane-sim's connections: plain sockets with bounded waits, and the
// bytes of Modbus TCP requests.
#include <QByteArray>
#include <QCryptographicHash>

#ifdef _WIN32
#include "sim/win32/PeerCalls.h"
#else
#include "sim/posix/PeerCalls.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::test::simtest {

using Clock = std::chrono::steady_clock;

// "00 06 01" -> the three bytes.
inline std::string Hex(const std::string& text) {
  std::string bytes;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex(' ').toStdString();
}

inline std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

inline std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

inline sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A plain TCP socket with bounded waits.
class Socket {
public:
  explicit Socket(calls::Handle fd = calls::kNone) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, calls::kNone)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() { Close(); }

  static Socket Connect(const std::string& ip, int port) {
    Socket s(calls::OpenTcp());
    const sockaddr_in a = Address(ip, port);
    if (connect(s.fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) s.Close();
    const int on = 1;
    if (s.Valid()) setsockopt(s.fd_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
  }

  // Listens at ip:*port, or at a free port when *port is 0; *port gets the port.
  static Socket Listen(const std::string& ip, int* port) {
    Socket s(calls::OpenTcp());
    sockaddr_in a = Address(ip, *port);
    calls::Length length = sizeof a;
    if (bind(s.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s.fd_, 5) != 0 ||
        getsockname(s.fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      s.Close();
      return s;
    }
    *port = ntohs(a.sin_port);
    return s;
  }

  // The next connection within timeoutMs; *peer gets the address it comes from.
  Socket Accept(int timeoutMs, std::string* peer) {
    if (!WaitReadable(timeoutMs)) return Socket();
    sockaddr_in a{};
    Socket s(calls::Accept(fd_, &a));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    *peer = text;
    return s;
  }

  bool Valid() const { return fd_ != calls::kNone; }
  void Close() {
    if (Valid()) calls::Close(fd_);
    fd_ = calls::kNone;
  }
  void ShutdownWrite() { shutdown(fd_, calls::kShutWrite); }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
  }

  bool Send(const std::string& bytes) {
    return calls::Send(fd_, bytes.data(), bytes.size(), false) == static_cast<long>(bytes.size());
  }

  // Hands over as much of `bytes` as fits in the network's buffers now, waiting at most
  // timeoutMs for room; the number of bytes taken (0 also when the link is gone).
  size_t SendWhatFits(std::string_view bytes, int timeoutMs) {
    if (calls::Poll(fd_, POLLOUT, timeoutMs) <= 0) return 0;
    const long n = calls::Send(fd_, bytes.data(), bytes.size(), true);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  struct Received {
    std::string bytes;
    std::vector<size_t> pieces;  // the size of each receive
    bool closed = false;         // the peer closed (or reset) the connection
  };
  // Receives until `count` bytes have come, the peer closes, or timeoutMs pass.
  Received Receive(size_t count, int timeoutMs) {
    Received r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (r.bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !WaitReadable(static_cast<int>(left))) break;
      char buffer[65536];
      const long n = calls::Receive(fd_, buffer, std::min(sizeof buffer, count - r.bytes.size()));
      if (n <= 0) {
        r.closed = true;
        break;
      }
      r.bytes.append(buffer, static_cast<size_t>(n));
      r.pieces.push_back(static_cast<size_t>(n));
    }
    return r;
  }

  // True when the peer closes within timeoutMs (bytes that come first are skipped).
  bool ClosedWithin(int timeoutMs) {
    Received r = Receive(1 << 20, timeoutMs);
    return r.closed;
  }

private:
  bool WaitReadable(int timeoutMs) { return calls::Poll(fd_, POLLIN, timeoutMs) > 0; }

  calls::Handle fd_ = calls::kNone;
};

inline std::string WriteRequest(int reg, int value, int transaction = 0) {
  std::string r = Hex("0000 0000 0006 01 06 0000 0000");
  r[0] = static_cast<char>(transaction >> 8), r[1] = static_cast<char>(transaction);
  r[8] = static_cast<char>(reg >> 8), r[9] = static_cast<char>(reg);
  r[10] = static_cast<char>(value >> 8), r[11] = static_cast<char>(value);
  return r;
}

inline std::string ReadRequest(int first, int count, int transaction = 0) {
  std::string r = WriteRequest(first, count, transaction);
  r[7] = 0x03;
  return r;
}

// The registers first..first+count-1 of the PCS at address:port, read back over a
// connection of their own.
inline std::vector<int> ReadBack(const std::string& address, int port, int first, int count) {
  Socket link = Socket::Connect(address, port);
  if (!link.Send(ReadRequest(first, count))) return {};
  const Socket::Received r = link.Receive(9 + 2 * static_cast<size_t>(count), 3000);
  std::vector<int> values;
  for (size_t i = 9; i + 1 < r.bytes.size(); i += 2)
    values.push_back((static_cast<uint8_t>(r.bytes[i]) << 8) | static_cast<uint8_t>(r.bytes[i + 1]));
  return values;
}

}  // namespace kelvane::test::simtest
