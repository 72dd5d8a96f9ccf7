// The socket calls of the Windows Sockets layer, against real sockets in the test namespace:
// a listener on loopback (accepted), a closed loopback port (refused), 198.18.0.99, where
// no host answers (unreachable), and 198.19.0.1, to which there is no route (connect fails
// at once).
#include "platform/StopSignals.h"
#include "platform/Winsock.h"
#include "support/ProcessFigures.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using kelvane::test::PeerSocket;
using kelvane::test::ThreadCpuSeconds;
using winsock::SOCKET;

// Windows Sockets error codes, as the layer reports them.
constexpr int kWouldBlock = 10035;
constexpr int kInval = 10022;
constexpr int kNotSock = 10038;
constexpr int kNotConn = 10057;
constexpr int kConnReset = 10054;
constexpr int kNetUnreach = 10051;
constexpr int kConnRefused = 10061;
constexpr int kHostUnreach = 10065;

// getsockopt(SO_ERROR), as the layer reports it: a Windows Sockets code.
int SoError(SOCKET s) {
  int error = -1;
  int length = sizeof error;
  EXPECT_EQ(winsock::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof error));
  return error;
}

sockaddr_in Address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A loopback listener, and a loopback port that nothing listens on.
class Peer {
public:
  Peer() : listener_(kelvane::test::ListenTcp("127.0.0.1", 0, 5)) {
    port_ = static_cast<uint16_t>(kelvane::test::LocalPort(listener_));
    const PeerSocket probe = kelvane::test::NewTcpSocket();
    kelvane::test::BindTcp(probe, "127.0.0.1", 0);
    closedPort_ = static_cast<uint16_t>(kelvane::test::LocalPort(probe));
    kelvane::test::CloseSocket(probe);
  }
  ~Peer() {
    if (accepted_ != kelvane::test::kNoPeerSocket) kelvane::test::CloseSocket(accepted_);
    kelvane::test::CloseSocket(listener_);
  }
  uint16_t port() const { return port_; }
  uint16_t closedPort() const { return closedPort_; }
  PeerSocket Accept() {
    accepted_ = kelvane::test::AcceptTcp(listener_);
    return accepted_;
  }

private:
  PeerSocket listener_;
  PeerSocket accepted_ = kelvane::test::kNoPeerSocket;
  uint16_t port_ = 0;
  uint16_t closedPort_ = 0;
};

SOCKET NewSocket() { return winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

int ConnectTo(SOCKET s, const sockaddr_in& a) {
  return winsock::connect(s, reinterpret_cast<const winsock::SOCKADDR*>(&a), sizeof a);
}

void SetNonBlocking(SOCKET s, bool on) {
  unsigned long mode = on ? 1 : 0;
  ASSERT_EQ(winsock::ioctlsocket(s, winsock::FIONBIO, &mode), 0);
}

timeval Seconds(double s) {
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(s);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>((s - static_cast<double>(tv.tv_sec)) * 1e6);
  return tv;
}

struct Wait {
  int result;
  double seconds;
  double cpuSeconds;
  bool inCombined;  // in the one set passed as both read and write set
  bool inExcept;
};

// The timed connect's wait: one set as both read and write set, and optionally an exception
// set of its own.
Wait WaitForConnect(SOCKET s, double timeoutSeconds, bool withExceptSet) {
  winsock::fd_set both, except;
  winsock::FD_ZERO(&both);
  winsock::FD_ZERO(&except);
  winsock::FD_SET(s, &both);
  winsock::FD_SET(s, &except);
  timeval tv = Seconds(timeoutSeconds);
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = clock_type::now();
  const int r = winsock::select(0, &both, &both, withExceptSet ? &except : nullptr, &tv);
  const double elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
  return Wait{r, elapsed, ThreadCpuSeconds() - cpu0, winsock::FD_ISSET(s, &both) != 0,
              withExceptSet && winsock::FD_ISSET(s, &except) != 0};
}

enum class Target { Accepting, Refusing, Unreachable, NoRoute };

struct ConnectCase {
  const char* name;
  Target target;
  double timeout;
  bool withExceptSet;
  bool ready;                // select reports the socket (else: 0 after the whole time-out)
  bool inExceptSet;          // ... and reports it in the exception set, not as readable or writable
  std::vector<int> soError;  // what SO_ERROR says after the wait: one of these
};

// The unreachable address fails its attempt once address resolution on the link gives up
// (up to about 3 seconds, less when an earlier attempt has already failed).
const ConnectCase kConnectCases[] = {
    {"accepted_is_writable", Target::Accepting, 10.0, false, true, false, {0}},
    {"accepted_with_exception_set", Target::Accepting, 10.0, true, true, false, {0}},
    // A failed attempt that no exception set was asked about has its error all the same.
    {"refused_times_out", Target::Refusing, 0.6, false, false, false, {kConnRefused}},
    {"refused_in_exception_set", Target::Refusing, 10.0, true, true, true, {kConnRefused}},
    // Still under way (0), unless address resolution gave up in the moment since.
    {"unreachable_times_out", Target::Unreachable, 0.6, false, false, false, {0, kHostUnreach}},
    {"unreachable_fails_in_exception_set", Target::Unreachable, 15.0, true, true, true, {kHostUnreach}},
    // Failed at once by connect itself, yet reported later, as Windows does.
    {"no_route_times_out", Target::NoRoute, 0.6, false, false, false, {kNetUnreach, kHostUnreach}},
    {"no_route_fails_in_exception_set", Target::NoRoute, 10.0, true, true, true, {kNetUnreach, kHostUnreach}},
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectOutcome : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectOutcome, SelectReportsLikeWindows) {
  const ConnectCase& c = GetParam();
  Peer peer;
  const sockaddr_in target = c.target == Target::Accepting  ? Address("127.0.0.1", peer.port())
                             : c.target == Target::Refusing ? Address("127.0.0.1", peer.closedPort())
                             : c.target == Target::NoRoute  ? Address(kelvane::test::kNoRouteAddress, 502)
                                                            : Address(kelvane::test::kUnreachableAddress, 502);
  if (c.target == Target::NoRoute && kelvane::test::RunningUnderWine()) {
    GTEST_SKIP() << "Wine's non-blocking connect fails at once (WSAEHOSTUNREACH) where there is no route";
  }
  const SOCKET s = NewSocket();
  ASSERT_NE(s, winsock::INVALID_SOCKET);
  SetNonBlocking(s, true);
  ASSERT_EQ(ConnectTo(s, target), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kWouldBlock);

  const Wait w = WaitForConnect(s, c.timeout, c.withExceptSet);
  if (c.ready) {
    EXPECT_EQ(w.result, 1);
    EXPECT_LT(w.seconds, c.timeout / 2) << "reported only near the time-out";
    EXPECT_EQ(w.inExcept, c.inExceptSet);
    EXPECT_EQ(w.inCombined, !c.inExceptSet);
  } else {
    EXPECT_EQ(w.result, 0);
    EXPECT_GE(w.seconds, c.timeout - 0.001);
    EXPECT_FALSE(w.inCombined);
    EXPECT_FALSE(w.inExcept);
    EXPECT_LT(w.cpuSeconds, c.timeout / 4) << "the wait spins instead of sleeping";
  }
  const int soError = SoError(s);
  EXPECT_NE(std::find(c.soError.begin(), c.soError.end(), soError), c.soError.end()) << "SO_ERROR " << soError;

  if (c.inExceptSet) {
    // The error is handed out once, as on Windows (reading SO_ERROR resets it); the attempt
    // stays failed. Wine hands it out again.
    if (!kelvane::test::RunningUnderWine()) {
      EXPECT_EQ(SoError(s), 0);
    }
    // A failed attempt stays failed: waiting again without an exception set times out
    // again, and the socket cannot be used.
    const Wait again = WaitForConnect(s, 0.3, false);
    EXPECT_EQ(again.result, 0);
    EXPECT_GE(again.seconds, 0.3 - 0.001);
    EXPECT_LT(again.cpuSeconds, 0.1);
    char byte = 0;
    EXPECT_EQ(winsock::send(s, &byte, 1, 0), winsock::SOCKET_ERROR);
    if (kelvane::test::RunningUnderWine()) {
      winsock::closesocket(s);
      GTEST_SKIP() << "Wine's send after a failed connect says WSAECONNRESET, not WSAENOTCONN";
    }
    EXPECT_EQ(winsock::WSAGetLastError(), kNotConn);
  }
  EXPECT_EQ(winsock::closesocket(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, ConnectOutcome, ::testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinsockSelect, SeparateSetsReportAFailedAttemptOnlyAsException) {
  Peer peer;
  const SOCKET s = NewSocket();
  SetNonBlocking(s, true);
  const sockaddr_in refused = Address("127.0.0.1", peer.closedPort());
  ConnectTo(s, refused);
  winsock::fd_set r, w, x;
  winsock::FD_ZERO(&r);
  winsock::FD_ZERO(&w);
  winsock::FD_ZERO(&x);
  winsock::FD_SET(s, &r);
  winsock::FD_SET(s, &w);
  winsock::FD_SET(s, &x);
  timeval tv = Seconds(5);
  const int ready = winsock::select(0, &r, &w, &x, &tv);
  if (kelvane::test::RunningUnderWine() && ready == 2 && winsock::FD_ISSET(s, &r)) {
    winsock::closesocket(s);
    GTEST_SKIP() << "Wine may report a refused attempt as readable too, where Windows does not";
  }
  EXPECT_EQ(ready, 1);
  EXPECT_FALSE(winsock::FD_ISSET(s, &r));
  EXPECT_FALSE(winsock::FD_ISSET(s, &w));
  EXPECT_TRUE(winsock::FD_ISSET(s, &x));
  winsock::closesocket(s);
}

TEST(WinsockSelect, ZeroOrPastTimeOutOnlyLooks) {
  Peer peer;
  const SOCKET pending = NewSocket();
  SetNonBlocking(pending, true);
  ConnectTo(pending, Address(kelvane::test::kUnreachableAddress, 502));

  const SOCKET connected = NewSocket();
  ASSERT_EQ(ConnectTo(connected, Address("127.0.0.1", peer.port())), 0);
  const PeerSocket remote = peer.Accept();
  ASSERT_TRUE(kelvane::test::SendAll(remote, "x"));

  const timeval timeouts[] = {{0, 0}, {-1, 0}, {0, -5}};
  for (const timeval& t : timeouts) {
    SCOPED_TRACE(std::to_string(t.tv_sec) + "s " + std::to_string(t.tv_usec) + "us");
    winsock::fd_set set;
    winsock::FD_ZERO(&set);
    winsock::FD_SET(pending, &set);
    const auto t0 = clock_type::now();
    EXPECT_EQ(winsock::select(0, &set, &set, nullptr, &t), 0);
    EXPECT_FALSE(winsock::FD_ISSET(pending, &set));

    winsock::FD_ZERO(&set);
    winsock::FD_SET(connected, &set);
    winsock::FD_SET(pending, &set);
    EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &t), 1);
    EXPECT_TRUE(winsock::FD_ISSET(connected, &set));
    EXPECT_FALSE(winsock::FD_ISSET(pending, &set));
    EXPECT_LT(std::chrono::duration<double>(clock_type::now() - t0).count(), 1.0);
  }
  winsock::closesocket(pending);
  winsock::closesocket(connected);
}

TEST(WinsockSelect, RefusesEmptySetsAndNonSockets) {
  winsock::fd_set set;
  winsock::FD_ZERO(&set);
  timeval tv{0, 0};
  EXPECT_EQ(winsock::select(0, &set, &set, &set, &tv), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kInval);

  const kelvane::test::NotASocket other;
  winsock::FD_SET(other.Get(), &set);
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &tv), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kNotSock);
}

#ifndef _WIN32  // descriptor numbers are POSIX's: Windows' sockets are handles
// Descriptor numbers past 1024, where the POSIX bitmap ends: a connection with data waiting
// and a refused attempt, watched in one call.
TEST(WinsockSelect, WatchesSocketsWhateverTheirNumbers) {
  const kelvane::test::LowDescriptorsTaken taken(1024);
  if (!taken.Holds()) GTEST_SKIP() << "the hard limit on open descriptors leaves no room above 1024";
  Peer peer;
  const SOCKET connected = NewSocket();
  const SOCKET refused = NewSocket();
  ASSERT_GE(connected, 1024);
  ASSERT_GE(refused, 1024);
  ASSERT_EQ(ConnectTo(connected, Address("127.0.0.1", peer.port())), 0);
  ASSERT_TRUE(kelvane::test::SendAll(peer.Accept(), "x"));
  SetNonBlocking(refused, true);
  ConnectTo(refused, Address("127.0.0.1", peer.closedPort()));

  winsock::fd_set r, w, x;
  winsock::FD_ZERO(&r);
  winsock::FD_ZERO(&w);
  winsock::FD_ZERO(&x);
  winsock::FD_SET(connected, &r);
  winsock::FD_SET(refused, &r);
  winsock::FD_SET(refused, &w);
  winsock::FD_SET(refused, &x);
  timeval tv = Seconds(5);
  EXPECT_EQ(winsock::select(0, &r, &w, &x, &tv), 2);
  EXPECT_TRUE(winsock::FD_ISSET(connected, &r));
  EXPECT_FALSE(winsock::FD_ISSET(refused, &r));
  EXPECT_FALSE(winsock::FD_ISSET(refused, &w));
  EXPECT_TRUE(winsock::FD_ISSET(refused, &x));
  winsock::closesocket(connected);
  winsock::closesocket(refused);
}
#endif

// A full set: every socket in it is watched, a socket more is not taken (nor written past
// the end), and one taken out is no longer watched. A set that claims more than it can hold
// is refused.
TEST(WinsockSelect, FullSetIsWatchedWhole) {
  // Connected pairs: the even ones the accepted ends, each odd one its peer.
  const PeerSocket listener = kelvane::test::ListenTcp("127.0.0.1", 0, static_cast<int>(winsock::FD_SETSIZE));
  ASSERT_NE(listener, kelvane::test::kNoPeerSocket);
  const int port = kelvane::test::LocalPort(listener);
  std::vector<PeerSocket> ends(2 * winsock::FD_SETSIZE, kelvane::test::kNoPeerSocket);
  for (std::size_t i = 0; i < ends.size(); i += 2) {
    ends[i + 1] = kelvane::test::ConnectTcp("127.0.0.1", port);
    ends[i] = kelvane::test::AcceptTcp(listener);
    ASSERT_NE(ends[i + 1], kelvane::test::kNoPeerSocket);
    ASSERT_NE(ends[i], kelvane::test::kNoPeerSocket);
  }
  kelvane::test::CloseSocket(listener);
  winsock::fd_set set;
  winsock::FD_ZERO(&set);
  for (UINT i = 0; i < winsock::FD_SETSIZE; ++i) winsock::FD_SET(ends[2 * i], &set);
  winsock::FD_SET(ends[0], &set);  // already in it
  winsock::FD_SET(ends[1], &set);  // no room left
  ASSERT_EQ(set.fd_count, winsock::FD_SETSIZE);
  EXPECT_FALSE(winsock::FD_ISSET(ends[1], &set));

  const PeerSocket last = ends[2 * (winsock::FD_SETSIZE - 1)];
  ASSERT_TRUE(kelvane::test::SendAll(ends.back(), "x"));  // the peer of the last socket in the set
  const winsock::fd_set full = set;
  timeval tv = Seconds(5);
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &tv), 1);
  EXPECT_EQ(set.fd_count, 1u);
  EXPECT_TRUE(winsock::FD_ISSET(last, &set));

  set = full;
  winsock::FD_CLR(last, &set);
  EXPECT_EQ(set.fd_count, winsock::FD_SETSIZE - 1);
  tv = Seconds(0.2);
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &tv), 0);

  set = full;
  set.fd_count = winsock::FD_SETSIZE + 1;
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &tv), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kInval);
  for (const PeerSocket end : ends) kelvane::test::CloseSocket(end);
}

TEST(WinsockTransfer, SendAndReceiveOnABlockingConnection) {
  Peer peer;
  const SOCKET s = NewSocket();
  ASSERT_EQ(ConnectTo(s, Address("127.0.0.1", peer.port())), 0);
  const PeerSocket remote = peer.Accept();
  ASSERT_NE(remote, kelvane::test::kNoPeerSocket);

  EXPECT_EQ(winsock::send(s, "hello", 5, 0), 5);
  char got[16] = {};
  EXPECT_EQ(kelvane::test::ReceiveSome(remote, got, sizeof got), 5);
  EXPECT_STREQ(got, "hello");

  // A blocking receive waits for data.
  std::thread later([remote] {
    std::this_thread::sleep_for(100ms);
    kelvane::test::SendAll(remote, "abc");
  });
  char buffer[12] = {};
  EXPECT_EQ(winsock::recv(s, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  later.join();

  // Non-blocking: nothing there yet.
  SetNonBlocking(s, true);
  EXPECT_EQ(winsock::recv(s, buffer, sizeof buffer, 0), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kWouldBlock);
  SetNonBlocking(s, false);

  // The peer closes: receive reports the end of the stream.
  kelvane::test::EndSending(remote);
  EXPECT_EQ(winsock::recv(s, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(winsock::closesocket(s), 0);
}

TEST(WinsockTransfer, SendOnAResetConnectionFailsWithoutSignal) {
  Peer peer;
  const SOCKET s = NewSocket();
  ASSERT_EQ(ConnectTo(s, Address("127.0.0.1", peer.port())), 0);
  kelvane::test::ResetAndClose(peer.Accept());

  // The first send may still be taken by the stack; a later one must fail, and the process
  // must not be killed by SIGPIPE on the way.
  int result = 0;
  for (int i = 0; i < 50 && result != winsock::SOCKET_ERROR; ++i) {
    result = winsock::send(s, "data", 4, 0);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(result, winsock::SOCKET_ERROR);
  const int error = winsock::WSAGetLastError();
  winsock::closesocket(s);
  if (kelvane::test::RunningUnderWine()) GTEST_SKIP() << "Wine's send after a reset leaves no error code";
  EXPECT_EQ(error, kConnReset);
}

TEST(WinsockClose, ClosesSocketsOnly) {
  {
    const kelvane::test::NotASocket other;
    EXPECT_EQ(winsock::closesocket(other.Get()), winsock::SOCKET_ERROR);
    EXPECT_EQ(winsock::WSAGetLastError(), kNotSock);
    EXPECT_TRUE(other.StillOpen()) << "a descriptor that is no socket was closed";
  }

  const SOCKET s = NewSocket();
  EXPECT_EQ(winsock::closesocket(s), 0);
  EXPECT_FALSE(kelvane::test::SocketIsOpen(s));
  EXPECT_EQ(winsock::closesocket(s), winsock::SOCKET_ERROR);
  EXPECT_EQ(winsock::WSAGetLastError(), kNotSock);
}

#ifndef _WIN32  // the child is stopped by a signal; Windows' console events: the child-process tests
// A stop signal while connections are to be ended: the one the layer opened is reset, one the
// process opened beside the layer is left to the system, which ends it in order as the program
// exits. The program is a child (this test program again), connected to two listeners here.
constexpr const char* kStopChildPorts = "KELVANE_TEST_STOP_PORTS";

// How a connection's peer saw it end: 0 for the orderly end, else the error (-1: not within 10 s).
int EndSeen(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return -1;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 ? 0 : n < 0 ? errno : -1;
}

TEST(StopSignal, ResetsTheLayersConnectionsAndLeavesOthersAlone) {
  if (const char* ports = std::getenv(kStopChildPorts)) {
    unsigned layerPort = 0;
    unsigned rawPort = 0;
    ASSERT_EQ(std::sscanf(ports, "%u %u", &layerPort, &rawPort), 2);
    stopsignals::Install();
    const stopsignals::EndConnectionsOnStop ending;
    const SOCKET layer = NewSocket();
    ASSERT_EQ(ConnectTo(layer, Address("127.0.0.1", static_cast<uint16_t>(layerPort))), 0);
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in rawTarget = Address("127.0.0.1", static_cast<uint16_t>(rawPort));
    ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&rawTarget), sizeof rawTarget), 0);
    std::printf("both connected\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(30s);  // the signal ends the program in here
    ADD_FAILURE() << "no stop signal came";
    return;
  }
  Peer layerPeer;
  Peer rawPeer;
  kelvane::test::SimProcess child(
      "/proc/self/exe", {"--gtest_filter=StopSignal.ResetsTheLayersConnectionsAndLeavesOthersAlone"},
      {{kStopChildPorts, std::to_string(layerPeer.port()) + " " + std::to_string(rawPeer.port())}});
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForLine("both connected", 10000)) << child.Output();
  const int layerEnd = layerPeer.Accept();
  const int rawEnd = rawPeer.Accept();
  ASSERT_GE(layerEnd, 0);
  ASSERT_GE(rawEnd, 0);
  ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
  EXPECT_EQ(child.WaitForExit(10000), 128 + SIGTERM) << child.Output();
  EXPECT_EQ(EndSeen(layerEnd), ECONNRESET) << "the layer's connection was not reset";
  EXPECT_EQ(EndSeen(rawEnd), 0) << "a connection the layer did not open was not left alone";
}

#endif

}  // namespace
