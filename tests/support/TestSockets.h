#pragma once
// Sockets and files that the tests of the PCS side share: listening and connecting IPv4 TCP
// sockets, a peer that serves its listener on a thread of its own, a Modbus client that reads
// holding registers back, default.ini in a working folder of the test's own, and the fixture
// of the tests that drive the PCS link. The socket calls beneath them are the system's own
// (support/posix/TestSockets.cpp, support/win32/TestSockets.cpp: Winsock 2); the rest is
// shared.

#include "platform/Winsock.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::test {

// The port that a PCS takes Modbus TCP requests on.
inline constexpr int kPcsPort = 502;

// A socket of the test peers: a descriptor on Linux, a Winsock SOCKET on Windows. The sockets
// are blocking unless a call below says otherwise, and never inherited by a child process.
using PeerSocket = winsock::SOCKET;
inline constexpr PeerSocket kNoPeerSocket = winsock::INVALID_SOCKET;

// A listening IPv4 TCP socket at address:port; kNoPeerSocket when the address cannot be bound
// or listened on. A port whose last connections linger in TIME_WAIT can be bound again.
PeerSocket ListenTcp(const char* address, int port, int backlog = 8);

// An IPv4 TCP socket connected to address:port, bound to the source address `from` first
// when one is given, with a receive buffer of `receiveBuffer` bytes when that is more than 0.
// The connect and every later blocking send or receive on it give up after `limit`.
// kNoPeerSocket when it does not connect.
PeerSocket ConnectTcp(const char* address, int port, std::chrono::milliseconds limit = std::chrono::seconds(2),
                      const char* from = nullptr, int receiveBuffer = 0);

// A plain IPv4 TCP socket, neither bound nor connected; kNoPeerSocket when none is made.
PeerSocket NewTcpSocket();
// Binds `s` to address:port (0: any port); false when it cannot.
bool BindTcp(PeerSocket s, const char* address, int port);
// The port `s` is bound to, 0 when it is not known.
int LocalPort(PeerSocket s);

// The next connection on `listener`, waiting for one to come; kNoPeerSocket when the accept
// fails.
PeerSocket AcceptTcp(PeerSocket listener);

// Sends all `size` bytes, waiting for room as long as the socket's time limit allows; never
// raises SIGPIPE. False when not all of them went.
bool SendAll(PeerSocket s, const void* data, std::size_t size);
inline bool SendAll(PeerSocket s, std::string_view bytes) { return SendAll(s, bytes.data(), bytes.size()); }
// One send that does not wait: the bytes taken, 0 when there is no room now, -1 when the
// connection failed.
long SendNow(PeerSocket s, const void* data, std::size_t size);

// What one receive returns besides a count: the peer's orderly end, a reset of the
// connection, any other failure, nothing there yet (only when not waiting).
inline constexpr long kOrderlyEnd = 0;
inline constexpr long kReceiveFailed = -1;
inline constexpr long kNothingYet = -2;
inline constexpr long kConnectionReset = -3;
// One receive: the bytes read (up to `size`), or one of the four above. With `wait`, it
// waits as long as the socket's time limit allows (kReceiveFailed when that passes).
long ReceiveSome(PeerSocket s, void* buffer, std::size_t size, bool wait = true);

// Waits at most `ms` milliseconds until any socket of `sockets` is readable, at its end or
// failed (kNoPeerSocket entries are passed over); `ready` gets a flag a socket. Returns how
// many are ready, -1 when the wait itself fails.
int WaitReadable(const std::vector<PeerSocket>& sockets, std::vector<bool>* ready, int ms);
bool WaitReadable(PeerSocket s, int ms);

// The bytes that have arrived on `s` and wait to be read; -1 when the system does not tell.
long PendingBytes(PeerSocket s);

// Tells the peer that nothing more comes (an orderly end of the sending side).
void EndSending(PeerSocket s);
// Closes the socket; an open connection ends in order.
void CloseSocket(PeerSocket s);
// Closes the socket with a zero linger time: the peer sees the connection reset.
void ResetAndClose(PeerSocket s);
// Whether `s` still names an open socket of this process.
bool SocketIsOpen(PeerSocket s);

// An open descriptor that is no socket (a pipe's end on Linux, an event's handle on Windows),
// as a SOCKET, for the calls that must refuse it and leave it open; closed at the end of its
// life.
class NotASocket {
public:
  NotASocket();
  ~NotASocket();
  NotASocket(const NotASocket&) = delete;
  NotASocket& operator=(const NotASocket&) = delete;

  PeerSocket Get() const { return m_handle; }
  bool StillOpen() const;

private:
  PeerSocket m_handle = kNoPeerSocket;
  PeerSocket m_other = kNoPeerSocket;  // the pipe's other end
};

// True when this is Wine rather than Windows (and false on Linux), for the few cases where
// Wine's sockets or files behave otherwise than a real Windows.
bool RunningUnderWine();

// A peer that listens at address:port and serves its listener on a thread of its own until
// stopped, and never longer than its lifetime (so that a stuck test cannot keep it): it
// accepts every connection and hands what arrives on each to the subclass.
//
// The hooks run on the peer's thread. A subclass calls Start() last in its constructor and
// Stop() first in its destructor, so that the thread never sees it half made or half gone.
class ServedListener {
public:
  ServedListener(const char* address, int port, int backlog = 8,
                 std::chrono::seconds lifetime = std::chrono::seconds(120));
  virtual ~ServedListener();
  ServedListener(const ServedListener&) = delete;
  ServedListener& operator=(const ServedListener&) = delete;

  bool Listening() const { return m_listener != kNoPeerSocket; }

protected:
  void Start();
  void Stop();

  // A new connection, numbered from 0 in the order of arrival.
  virtual void Accepted(std::size_t /*connection*/, PeerSocket /*s*/) {}
  // Bytes that arrived on a connection.
  virtual void Received(std::size_t connection, PeerSocket s, const char* data, std::size_t size) = 0;
  // The other side closed the connection (or it failed); it is closed here right after.
  virtual void Closed(std::size_t /*connection*/) {}

  // For the hooks: closes a connection from this side; nothing more is read from it.
  void CloseConnection(std::size_t connection);
  bool IsOpen(std::size_t connection) const;

private:
  void Serve();

  PeerSocket m_listener = kNoPeerSocket;
  std::chrono::seconds m_lifetime;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<PeerSocket> m_sockets;  // kNoPeerSocket once closed
};

// A PCS that notes, for each connection, every byte it receives and whether the tool has
// closed it; an echoing one sends every byte back as it arrives (the reply that confirms a
// write-single-register request), a silent one sends nothing.
class RecordingPcs : public ServedListener {
public:
  enum class Replies { Silent, Echo };
  struct Connection {
    std::string received;
    bool closedByTool = false;
  };

  RecordingPcs(const char* address, Replies replies);
  ~RecordingPcs() override { Stop(); }

  std::vector<Connection> Connections() const;
  // Waits (handling the dialog's events) until `condition` holds for the connections.
  bool WaitFor(const std::function<bool(const std::vector<Connection>&)>& condition, int ms = 3000) const;

private:
  void Accepted(std::size_t connection, PeerSocket s) override;
  void Received(std::size_t connection, PeerSocket s, const char* data, std::size_t size) override;
  void Closed(std::size_t connection) override;

  const Replies m_replies;
  mutable std::mutex m_mutex;
  std::vector<Connection> m_connections;
};

// The holding registers first .. first + count - 1 as Modbus function 3 reads them from the
// server at address:port, as a second client of its own; empty when the read fails.
std::vector<int> ReadHoldingRegisters(const char* address, int first, int count, int port = kPcsPort);

// The lines of a batch file for these (register, value) pairs, each ended by `lineEnd`.
QByteArray IniPairs(const std::vector<std::pair<int, int>>& pairs, const char* lineEnd = "\r\n");
// Writes `content` as default.ini in the working folder, replacing any earlier file; false
// when it cannot be written whole.
bool WriteDefaultIni(const QByteArray& content);

// A temporary folder that is the working folder from Enter() until Leave() or the end of
// its life; the folder and what it holds are removed then.
class WorkingFolder {
public:
  WorkingFolder() = default;
  ~WorkingFolder() { Leave(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  bool Enter();
  void Leave();
  QString Path() const { return m_dir.path(); }
  QString FilePath(const QString& name) const { return m_dir.filePath(name); }

private:
  QTemporaryDir m_dir;
  QString m_previous;
  bool m_entered = false;
};

// Linux only (Windows' sockets are handles, not small numbers taken lowest first): takes
// every free descriptor number below `number` (with copies of /dev/null) for its lifetime, so
// that the next descriptor the process opens is numbered `number` or more. The soft limit on
// open descriptors is raised to the hard one meanwhile; Holds() is false when even that does
// not leave room above `number`.
class LowDescriptorsTaken {
public:
  explicit LowDescriptorsTaken(int number);
  ~LowDescriptorsTaken();
  LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
  LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;
  bool Holds() const { return m_holds; }

private:
  std::vector<int> m_taken;
  std::uint64_t m_previousSoft = 0;
  std::uint64_t m_previousHard = 0;
  bool m_holds = false;
};

// The fixture of tests that drive the PCS link: each test runs in a working folder of its
// own (for default.ini) and starts and ends with no link.
class NoLinkInOwnFolder : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  static void WriteBatchFile(const QByteArray& content) { ASSERT_TRUE(WriteDefaultIni(content)); }

  WorkingFolder m_folder;
};

}  // namespace kelvane::test
