#include "support/TestSockets.h"

#include "app/Globals.h"
#include "batch/PcsLink.h"
#include "support/DialogDriver.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane::test {

namespace {

sockaddr_in Ipv4(const char* address, int port) {
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

}  // namespace

int ListenTcp(const char* address, int port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = Ipv4(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectTcp(const char* address, int port, std::chrono::milliseconds limit, const char* from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval bound {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);  // bounds the connect too
  const sockaddr_in to = Ipv4(address, port);
  bool ok = true;
  if (from) {
    const sockaddr_in source = Ipv4(from, 0);
    ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0;
  }
  if (!ok || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ServedListener::ServedListener(const char* address, int port, int backlog, std::chrono::seconds lifetime)
    : m_listener(ListenTcp(address, port, backlog)), m_lifetime(lifetime) {}

ServedListener::~ServedListener() {
  Stop();
  for (int fd : m_fds) {
    if (fd >= 0) ::close(fd);
  }
  if (m_listener >= 0) ::close(m_listener);
}

void ServedListener::Start() {
  if (m_listener >= 0 && !m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
}

void ServedListener::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void ServedListener::CloseConnection(std::size_t connection) {
  int& fd = m_fds.at(connection);
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool ServedListener::IsOpen(std::size_t connection) const { return m_fds.at(connection) >= 0; }

void ServedListener::Serve() {
  const auto until = std::chrono::steady_clock::now() + m_lifetime;
  while (!m_stop && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> fds {{m_listener, POLLIN, 0}};
    for (int fd : m_fds) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        m_fds.push_back(fd);
        Accepted(m_fds.size() - 1, fd);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const std::size_t connection = i - 1;
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || m_fds[connection] < 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        Received(connection, fds[i].fd, buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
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
  return DialogDriver::WaitUntil([&] { return condition(Connections()); }, ms);
}

void RecordingPcs::Accepted(std::size_t, int) {
  std::lock_guard lock(m_mutex);
  m_connections.emplace_back();
}

void RecordingPcs::Received(std::size_t connection, int fd, const char* data, std::size_t size) {
  std::lock_guard lock(m_mutex);
  m_connections[connection].received.append(data, size);
  if (m_replies == Replies::Echo) ::send(fd, data, size, MSG_NOSIGNAL);
}

void RecordingPcs::Closed(std::size_t connection) {
  std::lock_guard lock(m_mutex);
  m_connections[connection].closedByTool = true;
}

std::vector<int> ReadHoldingRegisters(const char* address, int first, int count, int port) {
  std::vector<int> values;
  const int fd = ConnectTcp(address, port);
  if (fd < 0) return values;
  const unsigned char request[12] = {0, 7, 0, 0, 0, 6, 1, 3, static_cast<unsigned char>(first >> 8),
                                     static_cast<unsigned char>(first), static_cast<unsigned char>(count >> 8),
                                     static_cast<unsigned char>(count)};
  std::vector<unsigned char> reply(9 + 2 * static_cast<std::size_t>(count));
  std::size_t got = 0;
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) == 12) {
    while (got < reply.size()) {
      const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  if (got == reply.size() && reply[7] == 3) {
    for (int i = 0; i < count; ++i) values.push_back(reply[9 + 2 * i] << 8 | reply[10 + 2 * i]);
  }
  ::close(fd);
  return values;
}

QByteArray IniPairs(const std::vector<std::pair<int, int>>& pairs, const char* lineEnd) {
  QByteArray content;
  for (const auto& [reg, value] : pairs) {
    content += QByteArray::number(reg) + lineEnd + QByteArray::number(value) + lineEnd;
  }
  return content;
}

bool WriteDefaultIni(const QByteArray& content) {
  QFile file(QStringLiteral("default.ini"));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool WorkingFolder::Enter() {
  if (m_entered || !m_dir.isValid()) return m_entered;
  m_previous = QDir::currentPath();
  m_entered = QDir::setCurrent(m_dir.path());
  return m_entered;
}

void WorkingFolder::Leave() {
  if (!m_entered) return;
  QDir::setCurrent(m_previous);
  m_entered = false;
}

void NoLinkInOwnFolder::SetUp() {
  ASSERT_TRUE(m_folder.Enter());
  g_pcsLink.Close();
  g_pcsLink.Replace(0);
}

void NoLinkInOwnFolder::TearDown() {
  g_pcsLink.Close();
  g_pcsLink.Replace(0);
  m_folder.Leave();
}

LowDescriptorsTaken::LowDescriptorsTaken(int number) {
  ::getrlimit(RLIMIT_NOFILE, &m_previous);
  rlimit raised = m_previous;
  raised.rlim_cur = raised.rlim_max;
  // Room for the taken numbers and for what the test then opens above them.
  if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur < static_cast<rlim_t>(number) + 256) return;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return;
  m_taken.push_back(null);
  // Each copy takes the lowest free number: the first one at `number` or above shows that
  // none is left below.
  for (;;) {
    const int copy = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    if (copy >= number) {
      ::close(copy);
      m_holds = true;
      return;
    }
    m_taken.push_back(copy);
  }
}

LowDescriptorsTaken::~LowDescriptorsTaken() {
  for (const int fd : m_taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &m_previous);
}

}  // namespace kelvane::test
