/*
 * Implements the test peers and the file helpers on top of the system's socket calls. A served
 * listener runs one thread that waits on its listener and connections together and passes what
 * happens to the hooks of its subclass; the recording peer copies that into a list under a mutex,
 * which the test's thread reads as snapshots. The listener's own socket list has no lock: it
 * belongs to the serving thread until that is joined. The remaining helpers read registers back
 * over Modbus, write batch files and switch the working folder.
 */
#include "support/TestSockets.h"

#include "app/Globals.h"
#include "batch/PcsLink.h"
#include "support/DialogDriver.h"

#include <QDir>
#include <QFile>

namespace kelvane::test {

ServedListener::ServedListener(const char* address, int port, int backlog, std::chrono::seconds lifetime)
    : m_listener(ListenTcp(address, port, backlog)), m_lifetime(lifetime) {}

ServedListener::~ServedListener() {
  // The join comes first, since the serving thread uses m_sockets and the listener without a lock.
  Stop();
  for (const PeerSocket s : m_sockets) {
    if (s != kNoPeerSocket) CloseSocket(s);
  }
  if (m_listener != kNoPeerSocket) CloseSocket(m_listener);
}

void ServedListener::Start() {
  if (m_listener != kNoPeerSocket && !m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
}

void ServedListener::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void ServedListener::CloseConnection(std::size_t connection) {
  PeerSocket& s = m_sockets.at(connection);
  if (s != kNoPeerSocket) CloseSocket(s);
  // The slot stays in the list, so the numbers of later connections do not shift.
  s = kNoPeerSocket;
}

bool ServedListener::IsOpen(std::size_t connection) const { return m_sockets.at(connection) != kNoPeerSocket; }

void ServedListener::Serve() {
  const auto until = std::chrono::steady_clock::now() + m_lifetime;
  std::vector<PeerSocket> watched;
  std::vector<bool> ready;
  while (!m_stop && std::chrono::steady_clock::now() < until) {
    // Entry 0 is the listener, so connection i - 1 stands at watched[i]. The copy also keeps this
    // round's indexes steady when an accept lengthens m_sockets.
    watched.assign(1, m_listener);
    watched.insert(watched.end(), m_sockets.begin(), m_sockets.end());
    // The 20 ms limit bounds how long an idle peer takes to notice m_stop or the end of its
    // lifetime.
    if (WaitReadable(watched, &ready, 20) <= 0) continue;
    if (ready[0]) {
      const PeerSocket s = AcceptTcp(m_listener);
      if (s != kNoPeerSocket) {
        m_sockets.push_back(s);
        Accepted(m_sockets.size() - 1, s);
      }
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
      const std::size_t connection = i - 1;
      // A hook may have closed this connection earlier in the round, when watched still holds its
      // old socket.
      if (!ready[i] || m_sockets[connection] == kNoPeerSocket) continue;
      char buffer[512];
      const long n = ReceiveSome(watched[i], buffer, sizeof buffer, false);
      if (n > 0) {
        Received(connection, watched[i], buffer, static_cast<std::size_t>(n));
      } else if (n != kNothingYet) {
        // Reached on an orderly end, a reset or another failure alike. The hook runs before the
        // close, so IsOpen() is still true inside it.
        Closed(connection);
        CloseConnection(connection);
      }
    }
  }
}

RecordingPcs::RecordingPcs(const char* address, Replies replies)
    : ServedListener(address, kPcsPort), m_replies(replies) {
  Start();
}

std::vector<RecordingPcs::Connection> RecordingPcs::Connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

bool RecordingPcs::WaitFor(const std::function<bool(const std::vector<Connection>&)>& condition, int ms) const {
  // Each check gets a fresh copy, so the condition runs without the mutex and cannot hold up the
  // serving thread.
  return DialogDriver::WaitUntil([&] { return condition(Connections()); }, ms);
}

void RecordingPcs::Accepted(std::size_t, PeerSocket) {
  std::lock_guard lock(m_mutex);
  m_connections.emplace_back();
}

void RecordingPcs::Received(std::size_t connection, PeerSocket s, const char* data, std::size_t size) {
  std::lock_guard lock(m_mutex);
  m_connections[connection].received.append(data, size);
  // The bytes are noted before the echo goes out, so a client that has its reply finds the request
  // in Connections().
  if (m_replies == Replies::Echo) SendAll(s, data, size);
}

void RecordingPcs::Closed(std::size_t connection) {
  std::lock_guard lock(m_mutex);
  m_connections[connection].closedByTool = true;
}

std::vector<int> ReadHoldingRegisters(const char* address, int first, int count, int port) {
  std::vector<int> values;
  const PeerSocket s = ConnectTcp(address, port);
  if (s == kNoPeerSocket) return values;
  // Modbus TCP request: transaction 7, protocol 0, 6 bytes to follow, unit 1, function 3, then
  // first register and count, high byte first.
  const unsigned char request[12] = {0,
                                     7,
                                     0,
                                     0,
                                     0,
                                     6,
                                     1,
                                     3,
                                     static_cast<unsigned char>(first >> 8),
                                     static_cast<unsigned char>(first),
                                     static_cast<unsigned char>(count >> 8),
                                     static_cast<unsigned char>(count)};
  // Nine bytes come before the values (seven of header, function, byte count), so two registers
  // make 13. An exception reply is shorter and never fills the buffer, which leaves the result
  // empty.
  std::vector<unsigned char> reply(9 + 2 * static_cast<std::size_t>(count));
  std::size_t got = 0;
  if (SendAll(s, request, sizeof request)) {
    while (got < reply.size()) {
      const long n = ReceiveSome(s, reply.data() + got, reply.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  if (got == reply.size() && reply[7] == 3) {
    // Registers come high byte first: 0x01 0xF4 reads as 500.
    for (int i = 0; i < count; ++i) values.push_back(reply[9 + 2 * i] << 8 | reply[10 + 2 * i]);
  }
  CloseSocket(s);
  return values;
}

QByteArray IniPairs(const std::vector<std::pair<int, int>>& pairs, const char* lineEnd) {
  QByteArray content;
  for (const auto& [reg, value] : pairs) {
    // The pair (100, 5) with the default line end becomes "100\r\n5\r\n".
    content += QByteArray::number(reg) + lineEnd + QByteArray::number(value) + lineEnd;
  }
  return content;
}

bool WriteDefaultIni(const QByteArray& content) {
  // Opened without text mode, so the line ends reach the file as given.
  QFile file(QStringLiteral("default.ini"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool WorkingFolder::Enter() {
  // A second call changes nothing; otherwise m_previous would be overwritten with the temporary
  // folder itself.
  if (m_entered || !m_dir.isValid()) return m_entered;
  m_previous = QDir::currentPath();
  m_entered = QDir::setCurrent(m_dir.path());
  return m_entered;
}

void WorkingFolder::Leave() {
  if (!m_entered) return;
  // Goes back before m_dir removes the folder, as Windows does not delete a process's current
  // folder.
  QDir::setCurrent(m_previous);
  m_entered = false;
}

void NoLinkInOwnFolder::SetUp() {
  // A failure here returns from SetUp at once, and GoogleTest then skips the test body.
  ASSERT_TRUE(m_folder.Enter());
  g_pcsLink.Close();
  g_pcsLink.Replace(0);
}

void NoLinkInOwnFolder::TearDown() {
  g_pcsLink.Close();
  g_pcsLink.Replace(0);
  m_folder.Leave();
}

}  // namespace kelvane::test
