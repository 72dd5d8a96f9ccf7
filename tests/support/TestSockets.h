#pragma once
// Sockets and files that the tests of the PCS side share: listening and connecting IPv4 TCP
// sockets, a peer that serves its listener on a thread of its own, a Modbus client that reads
// holding registers back, default.ini in a working folder of the test's own, and the fixture
// of the tests that drive the PCS link.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::test {

// The port that a PCS takes Modbus TCP requests on.
inline constexpr int kPcsPort = 502;

// A listening IPv4 TCP socket at address:port (close-on-exec, SO_REUSEADDR set); -1 when the
// address cannot be bound or listened on.
int ListenTcp(const char* address, int port, int backlog = 8);

// An IPv4 TCP socket connected to address:port, bound to the source address `from` first
// when one is given. The connect and every later blocking send or receive on it give up
// after `limit`. -1 when it does not connect.
int ConnectTcp(const char* address, int port, std::chrono::milliseconds limit = std::chrono::seconds(2),
               const char* from = nullptr);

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

  bool Listening() const { return m_listener >= 0; }

protected:
  void Start();
  void Stop();

  // A new connection, numbered from 0 in the order of arrival.
  virtual void Accepted(std::size_t /*connection*/, int /*fd*/) {}
  // Bytes that arrived on a connection.
  virtual void Received(std::size_t connection, int fd, const char* data, std::size_t size) = 0;
  // The other side closed the connection (or it failed); it is closed here right after.
  virtual void Closed(std::size_t /*connection*/) {}

  // For the hooks: closes a connection from this side; nothing more is read from it.
  void CloseConnection(std::size_t connection);
  bool IsOpen(std::size_t connection) const;

private:
  void Serve();

  int m_listener = -1;
  std::chrono::seconds m_lifetime;
  std::atomic<bool> m_stop {false};
  std::thread m_thread;
  std::vector<int> m_fds;  // -1 once closed (poll passes over negative descriptors)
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
  void Accepted(std::size_t connection, int fd) override;
  void Received(std::size_t connection, int fd, const char* data, std::size_t size) override;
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

// Takes every free descriptor number below `number` (with copies of /dev/null) for its
// lifetime, so that the next descriptor the process opens is numbered `number` or more. The
// soft limit on open descriptors is raised to the hard one meanwhile; Holds() is false when
// even that does not leave room above `number`.
class LowDescriptorsTaken {
public:
  explicit LowDescriptorsTaken(int number);
  ~LowDescriptorsTaken();
  LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
  LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;
  bool Holds() const { return m_holds; }

private:
  std::vector<int> m_taken;
  rlimit m_previous {};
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
