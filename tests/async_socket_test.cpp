// The event-driven sockets of the platform layer, against plain peers of the system's own
// sockets.
#include "platform/Socket.h"
#include "platform/SocketCalls.h"
#include "platform/SocketTestHooks.h"
#include "support/ProcessFigures.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelvane::test::kDeviceAddress;
using kelvane::test::kPcAddress;

// Runs the event loop until `done` holds or `limit` has passed; returns done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

// A port that nothing uses at the moment.
UINT FreePort() {
  const kelvane::test::PeerSocket s = kelvane::test::NewTcpSocket();
  kelvane::test::BindTcp(s, "0.0.0.0", 0);
  const int port = kelvane::test::LocalPort(s);
  kelvane::test::CloseSocket(s);
  return static_cast<UINT>(port);
}

// A target: a plain blocking client socket, from the device side when it dials the PC's
// address. Every call on it gives up after 10 seconds.
class Peer {
public:
  explicit Peer(UINT port, const char* server = kPcAddress, int receiveBuffer = 0)
      : s(kelvane::test::ConnectTcp(server, static_cast<int>(port), 10s,
                                    std::strcmp(server, kPcAddress) == 0 ? kDeviceAddress : nullptr, receiveBuffer)),
        connected(s != kelvane::test::kNoPeerSocket) {}
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  UINT LocalPort() const { return static_cast<UINT>(kelvane::test::LocalPort(s)); }
  bool SendText(const std::string& text) const { return connected && kelvane::test::SendAll(s, text); }
  // One blocking receive, as kelvane::test::ReceiveSome.
  long Receive(char* buffer, std::size_t size) const { return kelvane::test::ReceiveSome(s, buffer, size); }
  void Close() {
    if (s != kelvane::test::kNoPeerSocket) kelvane::test::CloseSocket(s);
    s = kelvane::test::kNoPeerSocket;
  }
  // Closes with a reset instead of an orderly close.
  void Reset() {
    if (s != kelvane::test::kNoPeerSocket) kelvane::test::ResetAndClose(s);
    s = kelvane::test::kNoPeerSocket;
  }

  kelvane::test::PeerSocket s;
  bool connected;
};

// Notifications in the order in which they were delivered, e.g. "c0:recv 50", "c0:close 0".
using Log = std::vector<std::string>;

// A target connection that logs its notifications. OnReceive reads `readSize` bytes without
// waiting (0: reads nothing), so that a notification delivered with nothing to read shows as
// "recv -1" instead of hanging the test.
class Conn : public CSocket {
public:
  Conn(Log* log, std::string name) : m_log(log), m_name(std::move(name)) {}

  void OnReceive(int error) override {
    std::string line = m_name + ":recv";
    if (readSize > 0) {
      std::vector<char> buffer(readSize);
      const int n = CAsyncSocket::Receive(buffer.data(), readSize);
      line += " " + std::to_string(n);
      if (n > 0) received.append(buffer.data(), n);
    }
    m_log->push_back(line);
    CSocket::OnReceive(error);
    const auto after = afterReceive;  // may delete this object
    if (after) after(this);
  }
  void OnClose(int error) override {
    m_log->push_back(m_name + ":close " + std::to_string(error));
    CSocket::OnClose(error);
    const auto after = afterClose;
    if (after) after(this);
  }

  int readSize = 50;
  std::string received;
  std::function<void(Conn*)> afterReceive;
  std::function<void(Conn*)> afterClose;

private:
  Log* m_log;
  std::string m_name;
};

// An update server: accepts every connection into a Conn named c0, c1, ... in order,
// offering a 50-byte address area.
class Server : public CSocket {
public:
  explicit Server(Log* log) : m_log(log) {}
  ~Server() override {
    for (Conn* c : conns) delete c;
  }

  void OnAccept(int error) override {
    auto* c = new Conn(m_log, "c" + std::to_string(conns.size()));
    std::array<unsigned char, 50> area;
    area.fill(0xAB);
    int length = static_cast<int>(area.size());
    if (Accept(*c, reinterpret_cast<sockaddr*>(area.data()), &length)) {
      conns.push_back(c);
      areas.push_back(area);
      lengths.push_back(length);
      m_log->push_back("accept");
    } else {
      delete c;
      m_log->push_back("accept failed");
    }
    CSocket::OnAccept(error);
    const auto after = afterAccept;
    if (after) after(this);
  }

  bool Start(const char* address = kPcAddress) { return Create(0, SOCK_STREAM, address) && Listen(5); }
  UINT Port() const {
    CString address;
    UINT port = 0;
    GetSockName(address, port);
    return port;
  }
  void Forget(Conn* c) { std::erase(conns, c); }

  std::vector<Conn*> conns;
  std::vector<std::array<unsigned char, 50>> areas;
  std::vector<int> lengths;
  std::function<void(Server*)> afterAccept;

private:
  Log* m_log;
};

class SocketTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(AfxSocketInit()); }
  void TearDown() override {
    asyncsocket::test_hooks::SetSendStallLimit(std::nullopt);
    asyncsocket::test_hooks::SetProgressUntold(false);
  }

  // Starts `server` and connects `count` peers to it, all accepted.
  void Connect(Server& server, std::vector<std::unique_ptr<Peer>>& peers, int count, int receiveBuffer = 0) {
    ASSERT_TRUE(server.Start());
    for (int i = 0; i < count; ++i) {
      peers.push_back(std::make_unique<Peer>(server.Port(), kPcAddress, receiveBuffer));
      ASSERT_TRUE(peers.back()->connected);
      ASSERT_TRUE(PumpUntil([&] { return server.conns.size() == std::size_t(i + 1); }));
    }
    log.clear();
  }

  Log log;
};

TEST_F(SocketTest, InitSucceedsAgainAndFailsWhileForced) {
  winsock::WSADATA data;
  EXPECT_NE(AfxSocketInit(&data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  asyncsocket::test_hooks::SetInitFailure(true);
  EXPECT_EQ(AfxSocketInit(), 0);
  asyncsocket::test_hooks::SetInitFailure(false);
  EXPECT_NE(AfxSocketInit(), 0);
}

// Where Create binds, and what it refuses.
TEST_F(SocketTest, CreateBindsToTheAddressTextOrFailsClosed) {
  enum class Port { Free, ListenedOnThatAddress, ListenedOnEveryInterface, InTimeWait };
  struct Case {
    const char* name;
    const char* address;
    Port port;
    bool created;
    std::vector<std::pair<const char*, bool>> reachable;  // address dialled, connects
  };
  const Case cases[] = {
      {"every interface", "0.0.0.0", Port::Free, true, {{kPcAddress, true}, {"127.0.0.1", true}}},
      {"the PC's address", kPcAddress, Port::Free, true, {{kPcAddress, true}, {"127.0.0.1", false}}},
      {"loopback", "127.0.0.1", Port::Free, true, {{"127.0.0.1", true}, {kPcAddress, false}}},
      {"all ones", "255.255.255.255", Port::Free, false, {}},
      {"not the PC's address", "198.18.0.77", Port::Free, false, {}},
      {"not an address", "198.18.0", Port::Free, false, {}},
      {"garbage", "server", Port::Free, false, {}},
      {"empty text", "", Port::Free, false, {}},
      {"port listened on at that address", kPcAddress, Port::ListenedOnThatAddress, false, {}},
      {"port listened on at every interface", kPcAddress, Port::ListenedOnEveryInterface, false, {}},
      {"port of an earlier server in TIME_WAIT", kPcAddress, Port::InTimeWait, true, {{kPcAddress, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT port = FreePort();
    Server holder(&log);
    if (c.port == Port::ListenedOnThatAddress || c.port == Port::ListenedOnEveryInterface) {
      ASSERT_TRUE(holder.Create(port, SOCK_STREAM, c.port == Port::ListenedOnThatAddress ? c.address : "0.0.0.0"));
      ASSERT_TRUE(holder.Listen());
    } else if (c.port == Port::InTimeWait) {
      // The server side closes first, so its end of the connection lingers in TIME_WAIT.
      auto earlier = std::make_unique<Server>(&log);
      ASSERT_TRUE(earlier->Create(port, SOCK_STREAM, c.address) && earlier->Listen());
      Peer peer(port);
      ASSERT_TRUE(PumpUntil([&] { return earlier->conns.size() == 1; }));
      earlier.reset();
      char byte;
      EXPECT_EQ(peer.Receive(&byte, 1), kelvane::test::kOrderlyEnd);
    }

    const int handles = kelvane::test::OpenHandles();
    CSocket server;
    EXPECT_EQ(server.Create(port, SOCK_STREAM, c.address) != 0, c.created);
    if (!c.created) {
      EXPECT_EQ(server.GetSocketHandle(), winsock::INVALID_SOCKET);
      EXPECT_EQ(kelvane::test::OpenHandles(), handles);
      // The same object can still be used with a good address.
      EXPECT_TRUE(server.Create(0, SOCK_STREAM, kPcAddress));
      continue;
    }
    ASSERT_TRUE(server.Listen());
    CString bound;
    UINT boundPort = 0;
    ASSERT_TRUE(server.GetSockName(bound, boundPort));
    EXPECT_EQ(bound, QString::fromLatin1(c.address));
    EXPECT_EQ(boundPort, port);
    for (const auto& [dialled, connects] : c.reachable) {
      SCOPED_TRACE(dialled);
      Peer peer(port, dialled);
      EXPECT_EQ(peer.connected, connects);
    }
  }
}

TEST_F(SocketTest, CreateTakesTheAddressAsText) {
  CSocket server;
  ASSERT_TRUE(server.Create(0, SOCK_STREAM, QString::fromLatin1(kPcAddress)));
  CString bound;
  UINT port = 0;
  ASSERT_TRUE(server.GetSockName(bound, port));
  EXPECT_EQ(bound, QString::fromLatin1(kPcAddress));
}

TEST_F(SocketTest, ListenFailsWhereAnotherServerListensAndTheFailedServerCanGo) {
  const UINT port = FreePort();
  Server first(&log);
  auto second = std::make_unique<Server>(&log);
  ASSERT_TRUE(first.Create(port, SOCK_STREAM, kPcAddress));
#ifdef _WIN32  // the layer takes the port for its exclusive use: the second socket cannot even bind it
  EXPECT_FALSE(second->Create(port, SOCK_STREAM, kPcAddress));
  ASSERT_TRUE(first.Listen());
#else
  ASSERT_TRUE(second->Create(port, SOCK_STREAM, kPcAddress));  // neither listens yet
  ASSERT_TRUE(first.Listen());
  EXPECT_FALSE(second->Listen());
#endif
  second.reset();
  Peer peer(port);
  EXPECT_TRUE(PumpUntil([&] { return first.conns.size() == 1; }));
}

TEST_F(SocketTest, AcceptGivesThePeerAddressAndAConnectionWithItsOwnNotifications) {
  Server server(&log);
  ASSERT_TRUE(server.Start());
  Peer peer(server.Port());
  ASSERT_TRUE(peer.connected);
  ASSERT_TRUE(PumpUntil([&] { return server.conns.size() == 1; }));

  ASSERT_EQ(server.lengths[0], 16);
  sockaddr_in from;
  std::memcpy(&from, server.areas[0].data(), sizeof from);
  EXPECT_EQ(from.sin_family, AF_INET);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  EXPECT_STREQ(text, kDeviceAddress);
  EXPECT_EQ(ntohs(from.sin_port), peer.LocalPort());
  for (std::size_t i = 16; i < 50; ++i) {
    EXPECT_EQ(server.areas[0][i], 0xAB) << "byte " << i;
  }

  CString peerAddress;
  UINT peerPort = 0;
  ASSERT_TRUE(server.conns[0]->GetPeerName(peerAddress, peerPort));
  EXPECT_EQ(peerAddress, QString::fromLatin1(kDeviceAddress));
  EXPECT_EQ(peerPort, peer.LocalPort());

  ASSERT_TRUE(peer.SendText("OK"));
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (Log{"accept", "c0:recv 2"}));
  EXPECT_EQ(server.conns[0]->received, "OK");
}

// What a connection is told when data comes and when the peer goes.
TEST_F(SocketTest, ReceiveAndCloseNotificationsFollowTheData) {
  enum class End { StaysOpen, Closes, Resets };
  struct Case {
    const char* name;
    std::string sent;
    End end;
    Log expected;
  };
  const std::string message(120, 'm');
  const Case cases[] = {
      {"two letters", "OK", End::StaysOpen, {"c0:recv 2"}},
      {"120 bytes read 50 at a time", message, End::StaysOpen, {"c0:recv 50", "c0:recv 50", "c0:recv 20"}},
      {"120 bytes, then the peer closes",
       message,
       End::Closes,
       {"c0:recv 50", "c0:recv 50", "c0:recv 20", "c0:close 0"}},
      {"the peer closes", "", End::Closes, {"c0:close 0"}},
      {"the peer resets", "", End::Resets, {"c0:close " + std::to_string(ECONNRESET)}},  // last: it may skip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.end == End::Resets && kelvane::test::RunningUnderWine()) {
      GTEST_SKIP() << "Wine's recv returns 0, an orderly end, after a reset";
    }
    log.clear();
    Server server(&log);
    ASSERT_TRUE(server.Start());
    Peer peer(server.Port());
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(PumpUntil([&] { return server.conns.size() == 1; }));
    if (!c.sent.empty()) {
      ASSERT_TRUE(peer.SendText(c.sent));
    }
    if (c.end == End::Closes) peer.Close();
    if (c.end == End::Resets) peer.Reset();

    Log expected{"accept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    PumpUntil([&] { return log.size() >= expected.size(); });
    PumpFor(150ms);  // nothing more may follow
    EXPECT_EQ(log, expected);
    EXPECT_EQ(server.conns[0]->received, c.sent);
  }
}

TEST_F(SocketTest, AHandlerThatReadsNothingIsNotCalledAgainUntilReceiveIsCalled) {
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 1));
  Conn& conn = *server.conns[0];
  conn.readSize = 0;
  ASSERT_TRUE(peers[0]->SendText("abc"));
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 1; })) << ::testing::PrintToString(log);
  PumpFor(100ms);
  EXPECT_EQ(log, (Log{"c0:recv"}));

  char byte;
  EXPECT_EQ(conn.Receive(&byte, 1), 1);  // the data is still there, 2 bytes of it remain
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (Log{"c0:recv", "c0:recv"}));
}

TEST_F(SocketTest, NotificationsArriveWhileAMessageBoxIsOpen) {
  Server server(&log);
  ASSERT_TRUE(server.Start());
  QMessageBox box(QMessageBox::Information, "Kelvane", "Server established");
  std::vector<bool> modalOpen;
  const auto record = [&] { modalOpen.push_back(QApplication::activeModalWidget() == &box); };
  server.afterAccept = [&](Server* s) {
    record();
    s->conns.back()->afterReceive = [&](Conn*) { record(); };
  };

  std::atomic<bool> done{false};
  std::thread target([&, port = server.Port()] {
    std::this_thread::sleep_for(50ms);
    Peer peer(port);
    peer.SendText("hi");
    for (auto end = Clock::now() + 5s; !done && Clock::now() < end;) std::this_thread::sleep_for(5ms);
  });
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &box, [&] {
    if (log.size() >= 2) box.done(0);
  });
  check.start(10);
  QTimer::singleShot(5000, &box, [&] { box.done(0); });
  box.exec();
  done = true;
  target.join();

  EXPECT_EQ(log, (Log{"accept", "c0:recv 2"}));
  EXPECT_EQ(modalOpen, (std::vector<bool>{true, true}));
}

// A widget that records what reaches it while a blocking call waits.
class Probe : public QWidget {
public:
  bool inCall = false;
  int paints = 0;
  bool paintedInCall = false;
  bool keyInCall = false;
  bool keyReceived = false;

protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    paintedInCall = paintedInCall || inCall;
  }
  void keyPressEvent(QKeyEvent*) override {
    keyReceived = true;
    keyInCall = keyInCall || inCall;
  }
};

// While a blocking Receive or Send waits, windows are repainted but nothing else happens; the
// notifications of other connections are held and come afterwards, in the order of arrival.
TEST_F(SocketTest, ABlockingCallOnlyRepaintsAndHoldsOtherNotificationsInOrder) {
  enum class Call { Receive, Send };
  for (Call call : {Call::Receive, Call::Send}) {
    SCOPED_TRACE(call == Call::Receive ? "Receive" : "Send");
    log.clear();
    Server server(&log);
    std::vector<std::unique_ptr<Peer>> peers;
    // Connection c0 is the one the call uses. c2 speaks before c1, so that the order of
    // arrival differs from the order of the connections.
    ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 3, 4096));
    Conn& used = *server.conns[0];
    const int bulk = 4 << 20;
    const int small = 4096;
    setsockopt(used.GetSocketHandle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);

    std::thread target([&] {
      std::this_thread::sleep_for(100ms);
      peers[2]->SendText("y");
      std::this_thread::sleep_for(100ms);
      peers[1]->SendText("z");
      std::this_thread::sleep_for(100ms);
      if (call == Call::Receive) {
        peers[0]->SendText("x");
        return;
      }
      std::vector<char> buffer(65536);
      for (int total = 0; total < bulk;) {
        const long n = peers[0]->Receive(buffer.data(), buffer.size());
        if (n <= 0) return;
        total += static_cast<int>(n);
      }
    });

    Probe probe;
    probe.resize(100, 50);
    probe.show();
    ASSERT_TRUE(PumpUntil([&] { return probe.paints > 0; }));
    bool timerInCall = false;
    QTimer::singleShot(0, &probe, [&] { timerInCall = probe.inCall; });
    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    probe.update();

    probe.inCall = true;
    std::vector<char> data(bulk, 'd');
    const int result =
        call == Call::Receive ? used.CSocket::Receive(data.data(), 10) : used.CSocket::Send(data.data(), bulk);
    probe.inCall = false;
    target.join();

    EXPECT_EQ(result, call == Call::Receive ? 1 : bulk);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(probe.paintedInCall);
    EXPECT_FALSE(probe.keyInCall);
    EXPECT_FALSE(timerInCall);
    ASSERT_TRUE(PumpUntil([&] { return log.size() >= 2 && probe.keyReceived; }));
    PumpFor(50ms);
    EXPECT_EQ(log, (Log{"c2:recv 1", "c1:recv 1"}));
  }
}

// A held notification whose data a blocking call has taken since is not delivered, and the
// connection is still watched afterwards.
TEST_F(SocketTest, ANotificationWhoseDataWasTakenIsDroppedAndTheNextOneComes) {
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 2));
  std::thread target([&] {
    peers[1]->SendText("abc");
    std::this_thread::sleep_for(100ms);
    peers[0]->SendText("x");
  });
  char buffer[10];
  EXPECT_EQ(server.conns[0]->Receive(buffer, sizeof buffer), 1);
  target.join();
  EXPECT_EQ(server.conns[1]->Receive(buffer, sizeof buffer), 3);  // takes what was signalled

  PumpFor(100ms);
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(peers[1]->SendText("more"));
  ASSERT_TRUE(PumpUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log, (Log{"c1:recv 4"}));
}

TEST_F(SocketTest, ASocketDeletedWithANotificationHeldIsForgotten) {
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 2));
  std::thread target([&] {
    peers[1]->SendText("abc");
    std::this_thread::sleep_for(100ms);
    peers[0]->SendText("x");
  });
  char buffer[10];
  EXPECT_EQ(server.conns[0]->Receive(buffer, sizeof buffer), 1);
  target.join();
  Conn* held = server.conns[1];
  server.Forget(held);
  delete held;
  ASSERT_TRUE(peers[0]->SendText("y"));
  ASSERT_TRUE(PumpUntil([&] { return !log.empty(); }));
  PumpFor(50ms);
  EXPECT_EQ(log, (Log{"c0:recv 1"}));
}

TEST_F(SocketTest, ASocketMayDeleteItselfInItsOwnHandler) {
  enum class Where { OnAccept, OnReceive, OnClose };
  for (Where where : {Where::OnAccept, Where::OnReceive, Where::OnClose}) {
    SCOPED_TRACE(static_cast<int>(where));
    log.clear();
    auto* server = new Server(&log);
    ASSERT_TRUE(server->Start());
    bool gone = false;
    server->afterAccept = [&](Server* s) {
      if (where == Where::OnAccept) {
        delete s;
        gone = true;
        return;
      }
      const auto leave = [&, s](Conn* c) {
        s->Forget(c);
        delete c;
        gone = true;
      };
      (where == Where::OnReceive ? s->conns.back()->afterReceive : s->conns.back()->afterClose) = leave;
    };
    Peer peer(server->Port());
    ASSERT_TRUE(peer.SendText(std::string(120, 'm')));
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return gone; }));
    PumpFor(100ms);
    if (where != Where::OnAccept) delete server;
    const std::size_t expected = where == Where::OnAccept ? 1 : where == Where::OnReceive ? 2 : 5;
    EXPECT_EQ(log.size(), expected);
  }
}

// A reader that empties its buffer in bursts with pauses: every byte arrives in order, and the
// stall limit counts from the last progress, not from the start of the call; also where the
// acknowledged count cannot be told (as under Wine) and the bytes the system takes count.
TEST_F(SocketTest, SendHandsEveryByteToASlowReader) {
  for (const bool untold : {false, true}) {
    SCOPED_TRACE(untold ? "acknowledged count untold" : "acknowledged count told");
    asyncsocket::test_hooks::SetProgressUntold(untold);
    asyncsocket::test_hooks::SetSendStallLimit(300ms);
    Server server(&log);
    std::vector<std::unique_ptr<Peer>> peers;
    ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 1, 256 << 10));
    const int total = 8 << 20;
    std::vector<char> data(total);
    for (int i = 0; i < total; ++i) data[i] = static_cast<char>((i * 7) ^ (i >> 11));

    std::size_t matched = 0;
    bool intact = true;
    std::thread reader([&] {
      std::vector<char> buffer(256 << 10);
      while (matched < data.size()) {
        std::this_thread::sleep_for(40ms);
        const long n = peers[0]->Receive(buffer.data(), buffer.size());
        if (n <= 0) return;
        intact = intact && std::memcmp(buffer.data(), data.data() + matched, n) == 0;
        matched += static_cast<std::size_t>(n);
      }
    });
    const auto start = Clock::now();
    const int sent = server.conns[0]->Send(data.data(), total);
    const auto took = Clock::now() - start;
    reader.join();
    EXPECT_EQ(sent, total);
    EXPECT_EQ(matched, data.size());
    EXPECT_TRUE(intact);
    EXPECT_GT(took, 300ms) << "the reader was not slow enough to show the stall limit";
  }
}

TEST_F(SocketTest, SendToAPeerThatIsGoneFailsWithoutSignal) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    log.clear();
    Server server(&log);
    std::vector<std::unique_ptr<Peer>> peers;
    ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 1));
    reset ? peers[0]->Reset() : peers[0]->Close();
    ASSERT_TRUE(PumpUntil([&] { return log.size() == 1; }));  // OnClose

    std::vector<char> chunk(1 << 20, 'c');
    int result = 0;
    const int size = static_cast<int>(chunk.size());
    for (int i = 0; i < 64 && result != -1; ++i) result = server.conns[0]->Send(chunk.data(), size);
    EXPECT_EQ(result, -1);
    const int error = CAsyncSocket::GetLastError();
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
    EXPECT_EQ(server.conns[0]->Send(chunk.data(), size), -1);
  }
}

// A program-wide socket is destroyed only when the program ends, after the layer's own
// statics may have gone.
TEST_F(SocketTest, ASocketThatLivesUntilTheProgramEndsClosesCleanlyAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Server server(&log);
        static std::unique_ptr<Peer> peer;
        if (server.Start()) peer = std::make_unique<Peer>(server.Port());
        PumpUntil([] { return server.conns.size() == 1; });
        std::exit(server.conns.size() == 1 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Sending to several connections at once, and waiting until each peer has acknowledged it
// all: a peer that reset after taking part of it has not got it, although nothing waits for
// it any more; a stalled peer holds the wait for one limit, however many there are.
TEST_F(SocketTest, SendToEachAndWaitAcknowledgedReportEachConnection) {
  if (kelvane::test::RunningUnderWine()) GTEST_SKIP() << "Wine has no SIO_TCP_INFO: acknowledged bytes cannot be told";
  asyncsocket::test_hooks::SetSendStallLimit(800ms);
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 4, 16 << 10));
  enum { kReads, kResets, kSilent, kSilentToo };
  std::vector<char> data(256 << 10, 'e');
  std::atomic<std::size_t> read{0};
  std::thread reader([&] {
    std::vector<char> buffer(64 << 10);
    long n;
    while (read < data.size() && (n = peers[kReads]->Receive(buffer.data(), buffer.size())) > 0) read += n;
  });
  std::vector<CSocket*> sockets(server.conns.begin(), server.conns.end());
  std::vector<int> results(sockets.size(), 7);
  CSocket::SendToEach(sockets, data.data(), 4096, results);
  EXPECT_EQ(results, (std::vector<int>{4096, 4096, 4096, 4096}));
  peers[kResets]->Reset();

  const auto start = Clock::now();
  CSocket::SendToEach(sockets, data.data() + 4096, static_cast<int>(data.size() - 4096), results);
  CSocket::WaitAcknowledged(sockets, results);
  const auto took = Clock::now() - start;
  reader.join();
  EXPECT_EQ(results, (std::vector<int>{0, -1, -1, -1}));
  EXPECT_EQ(read, data.size());
  EXPECT_GE(took, 800ms);
  EXPECT_LT(took, 1600ms) << "the stalled peers were waited for one after the other";
  EXPECT_EQ(server.conns[kReads]->AcknowledgedBytes(), data.size());
  for (int silent : {kSilent, kSilentToo}) {
    EXPECT_GT(server.conns[silent]->AcknowledgedBytes(), 0u);
    EXPECT_LT(server.conns[silent]->AcknowledgedBytes(), data.size());
  }
}

// A peer whose system took every byte but which then reset the connection unread has not
// got them: nothing waits for it any more, and yet the wait reports it as failed, at once.
TEST_F(SocketTest, WaitAcknowledgedCountsAPeerThatResetAsFailed) {
  if (kelvane::test::RunningUnderWine()) GTEST_SKIP() << "Wine has no SIO_TCP_INFO: acknowledged bytes cannot be told";
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 1));
  std::vector<CSocket*> sockets{server.conns[0]};
  std::vector<int> results(1);
  const std::string data(16 << 10, 'r');
  CSocket::SendToEach(sockets, data.data(), static_cast<int>(data.size()), results);
  ASSERT_EQ(results[0], static_cast<int>(data.size()));
  ASSERT_TRUE(PumpUntil([&] { return server.conns[0]->AcknowledgedBytes() == data.size(); }));
  peers[0]->Reset();
  const auto start = Clock::now();
  CSocket::WaitAcknowledged(sockets, results);
  EXPECT_EQ(results[0], -1);
  EXPECT_LT(Clock::now() - start, 5s) << "waited for the stall limit instead";
}

// A peer that takes nothing must never see an orderly end: it would take what it got for the
// whole stream.
TEST_F(SocketTest, SendThatMakesNoProgressGivesUpAndResetsTheConnection) {
  asyncsocket::test_hooks::SetSendStallLimit(300ms);
  Server server(&log);
  std::vector<std::unique_ptr<Peer>> peers;
  ASSERT_NO_FATAL_FAILURE(Connect(server, peers, 1, 4096));  // the peer never reads
  Conn& conn = *server.conns[0];
  std::vector<char> data(64 << 20, 'd');
  EXPECT_EQ(conn.Send(data.data(), static_cast<int>(data.size())), -1);
  EXPECT_EQ(CAsyncSocket::GetLastError(), ETIMEDOUT);
  EXPECT_EQ(conn.Send(data.data(), 0), 0);
  EXPECT_EQ(conn.Send(data.data(), 1), -1);
  const int later = CAsyncSocket::GetLastError();
  // Where only closing a socket resets its connection (Windows), the later send finds no socket.
  const bool failedAtOnce =
      later == EPIPE || later == ECONNRESET || (asyncsocket::sys::kResetClosesSocket && later == ENOTSOCK);
  EXPECT_TRUE(failedAtOnce) << "a later send waited again: " << later;

  if (kelvane::test::RunningUnderWine()) GTEST_SKIP() << "Wine's recv returns 0, an orderly end, after a reset";
  std::vector<char> buffer(64 << 10);
  long n;
  while ((n = peers[0]->Receive(buffer.data(), buffer.size())) > 0) {}
  EXPECT_EQ(n, kelvane::test::kConnectionReset) << "the peer saw an orderly end";
}

}  // namespace
