// kelvane-sim, the PCS and HMI simulator, driven through raw sockets in the test namespace.
#include "SimPeers.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvane::test {
namespace {

// Runs the simulator as a child process and checks it from outside: by its exit code, its log
// lines and the raw bytes it sends back over TCP. A test starts the process, reads the port it
// listens on, connects as a client, and then waits for log lines that confirm what the simulator
// understood. The unlock tests also play the update server, so their listener must exist before
// the simulator starts, because its port goes onto the command line. The parameterized tests keep
// their cases in tables of structs, where the expected bytes and log texts are the specification.
// Replies and log are compared with fixed texts, so a change of wording in the simulator has to be
// made here too.
constexpr const char* kPassword = "KLV204815";
constexpr const char* kSimAddress = "127.0.0.2";

using namespace simtest;

// The password goes through the environment and never through the arguments. A fresh map is
// returned, so a test can add variables of its own before it starts the process.
SimProcess::Environment WithPassword() { return {{"KELVANE_UNLOCK_PASSWORD", kPassword}}; }

// Starts the simulator on a free port of kSimAddress; *port receives that port.
std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args, int* port,
                                     const SimProcess::Environment& env = WithPassword()) {
  // Inserted in front, so that whatever the caller passes comes after these defaults. Port 0 lets
  // the system choose a free port, which is then learned from the running process instead of being
  // fixed here.
  args.insert(args.begin(), {"--listen", kSimAddress, "--port", "0"});
  auto sim = std::make_unique<SimProcess>(KELVANE_SIM_PATH, args, env);
  *port = sim->ListeningPort();
  // EXPECT and not ASSERT, because the fatal form needs a function that returns void. The process
  // is handed back even when the check fails.
  EXPECT_GT(*port, 0) << sim->Output();
  return sim;
}

// ---------------------------------------------------------------------------------------
// Command line

TEST(SimCommandLine, HelpDocumentsEveryOption) {
  // The password variable is taken out of the environment, which makes any other start fail with
  // exit code 2. Help must work without it.
  SimProcess sim(KELVANE_SIM_PATH, {"--help"}, {{"KELVANE_UNLOCK_PASSWORD", std::nullopt}});
  ASSERT_EQ(sim.WaitForExit(), 0);
  const std::string help = sim.Output();
  for (const char* option : {"--listen",
                             "--port",
                             "--hmi-source",
                             "--hmi-port",
                             "--targets",
                             "--idle-ms",
                             "--not-remote",
                             "--registers",
                             "--range",
                             "--exceptions",
                             "--no-reply",
                             "--split-reply",
                             "--close-after",
                             "--reply-delay",
                             "--fault-from",
                             "--help",
                             "KELVANE_UNLOCK_PASSWORD",
                             "--pcs-count",
                             "--pcs ADDR",
                             "--refuse",
                             "--stall-after",
                             "--hello",
                             "add-test-addresses.sh"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// One command line that must end the process before it listens. In the table, exit code 2 goes
// with a bad option, value or password, and 1 with an address or port that cannot be listened on.
struct StartFailure {
  const char* name;
  std::vector<std::string> args;  // "{busy}" stands for a port that is already taken
  // nullopt removes the variable, which is reported as not set. Any value that breaks the form is
  // reported as malformed instead.
  std::optional<std::string> password;
  int exitCode;
  // Searched for as a part of the output, so "for --listen" is enough where the rest of the
  // wording does not matter.
  const char* message;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of a dump of the struct's bytes. It must stay in the same namespace as the
// struct.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class SimRefusesToStart : public testing::TestWithParam<StartFailure> {};

TEST_P(SimRefusesToStart, SaysWhyAndExits) {
  const StartFailure& c = GetParam();
  int busyPort = 0;
  // Opened in every case, although few use it. It has to stay open until the simulator has exited,
  // or the port would be free again when the simulator tries it.
  Socket busy = Socket::Listen(kSimAddress, &busyPort);
  std::vector<std::string> args = c.args;
  // Works on the copy, as the parameter itself is const. The placeholder is replaced only where it
  // is a whole argument.
  for (auto& a : args)
    if (a == "{busy}") a = std::to_string(busyPort);
  SimProcess sim(KELVANE_SIM_PATH, args, {{"KELVANE_UNLOCK_PASSWORD", c.password}});
  EXPECT_EQ(sim.WaitForExit(), c.exitCode);
  const std::string output = sim.Output();
  EXPECT_NE(output.find(c.message), std::string::npos) << output;
  // No PCS may have come up, even for a moment. This matters when the first of several addresses
  // is usable and a later one is not: the simulator must not announce a part of its list.
  EXPECT_EQ(output.find("listening"), std::string::npos) << output;
  // An empty text is found at position 0 of any string, so the check would fail for an empty
  // password. Malformed passwords are checked like the right one: a mistyped password must not
  // reach the log either.
  if (c.password && !c.password->empty()) {
    EXPECT_EQ(output.find(*c.password), std::string::npos) << "password echoed: " << output;
  }
}

// Many cases sit just past a limit. The malformed passwords have 8 and 10 characters where 9 are
// right. A count of 7 from a last field of 250 would need 250 + 6 = 256, one more than a field
// holds. A hello of 1001 characters and a count of 257 are refused as well. The case name becomes
// part of the test name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimRefusesToStart,
    testing::Values(
        StartFailure{"UnknownOption", {"--bogus"}, kPassword, 2, "unknown option --bogus"},
        StartFailure{"MissingValue", {"--port"}, kPassword, 2, "--port needs a value"},
        StartFailure{"PortTooLarge", {"--port", "70000"}, kPassword, 2, "bad value \"70000\" for --port"},
        StartFailure{"BadAddress", {"--listen", "127.0.0"}, kPassword, 2, "for --listen"},
        // Addresses are read strictly, the same on every system: no octal or short forms.
        StartFailure{"AddressLeadingZero", {"--listen", "127.0.0.02"}, kPassword, 2, "for --listen"},
        StartFailure{"AddressFieldAbove255", {"--listen", "127.0.0.256"}, kPassword, 2, "for --listen"},
        StartFailure{"AddressShortForm", {"--listen", "127.2"}, kPassword, 2, "for --listen"},
        StartFailure{"AddressTrailingSpace", {"--hmi-source", "127.0.0.3 "}, kPassword, 2, "for --hmi-source"},
        StartFailure{"BadHmiSource", {"--hmi-source=localhost"}, kPassword, 2, "for --hmi-source"},
        StartFailure{"NoTargets", {"--targets", "0"}, kPassword, 2, "for --targets"},
        StartFailure{"BadIdle", {"--idle-ms", "-5"}, kPassword, 2, "for --idle-ms"},
        StartFailure{"BackwardRegisterRange", {"--registers", "300-200"}, kPassword, 2, "for --registers"},
        StartFailure{"RegisterBeyond16Bits", {"--registers", "65536"}, kPassword, 2, "for --registers"},
        StartFailure{"RangeWithoutBounds", {"--range", "300"}, kPassword, 2, "for --range"},
        StartFailure{"RangeMinAboveMax", {"--range", "300=9:1"}, kPassword, 2, "for --range"},
        StartFailure{"FaultFromZero", {"--fault-from", "0"}, kPassword, 2, "for --fault-from"},
        StartFailure{"FlagWithValue", {"--no-reply=1"}, kPassword, 2, "unknown option --no-reply"},
        StartFailure{"PasswordUnset", {}, std::nullopt, 2, "KELVANE_UNLOCK_PASSWORD is not set"},
        StartFailure{"PasswordLowerCase", {}, "klv204815", 2, "KELVANE_UNLOCK_PASSWORD is malformed"},
        StartFailure{"PasswordTooShort", {}, "KLV20481", 2, "KELVANE_UNLOCK_PASSWORD is malformed"},
        StartFailure{"PasswordTooLong", {}, "KLV2048155", 2, "KELVANE_UNLOCK_PASSWORD is malformed"},
        StartFailure{"PasswordEmpty", {}, "", 2, "KELVANE_UNLOCK_PASSWORD is malformed"},
        StartFailure{
            "AddressNotHere", {"--listen", kUnreachableAddress}, kPassword, 1, "cannot listen on 198.18.0.99:502"},
        StartFailure{
            "PortTaken", {"--listen", kSimAddress, "--port", "{busy}"}, kPassword, 1, "Address already in use"},
        // Several PCS
        StartFailure{"OneOfSeveralAddressesNotHere",
                     {"--listen", kSimAddress, "--listen", kUnreachableAddress},
                     kPassword,
                     1,
                     "cannot listen on 198.18.0.99:502"},
        StartFailure{
            "ScopedPortTaken",
            {"--listen", "127.0.1.1", "--listen", kSimAddress, "--port", "0", "--pcs", kSimAddress, "--port", "{busy}"},
            kPassword,
            1,
            "Address already in use"},
        StartFailure{"SameAddressTwice",
                     {"--listen", kSimAddress, "--listen", kSimAddress},
                     kPassword,
                     2,
                     "--listen 127.0.0.2 given twice"},
        StartFailure{"CountFromTwoAddresses",
                     {"--listen", "127.0.1.2", "--listen", "127.0.1.1", "--pcs-count", "2"},
                     kPassword,
                     2,
                     "--pcs-count takes the first of consecutive addresses from one --listen"},
        StartFailure{"CountPastTheLastAddress",
                     {"--listen", "255.255.255.250", "--pcs-count", "7"},
                     kPassword,
                     2,
                     "runs past 255.255.255.255"},
        StartFailure{"CountZero", {"--pcs-count", "0"}, kPassword, 2, "for --pcs-count"},
        StartFailure{"CountAbove256", {"--pcs-count", "257"}, kPassword, 2, "for --pcs-count"},
        StartFailure{"ScopeNotListening",
                     {"--listen", "127.0.1.1", "--pcs-count", "3", "--pcs", "127.0.1.4"},
                     kPassword,
                     2,
                     "--pcs 127.0.1.4 is the address of no PCS"},
        StartFailure{
            "ScopeWithoutSettings", {"--pcs", "127.0.1.1"}, kPassword, 2, "--pcs 127.0.1.1 is the address of no PCS"},
        StartFailure{"BadScopeAddress", {"--pcs", "127.0.1"}, kPassword, 2, "for --pcs"},
        StartFailure{"BadScopedValue", {"--pcs", kSimAddress, "--refuse", "9-1"}, kPassword, 2, "for --refuse"},
        StartFailure{"HmiSourceWord", {"--hmi-source", "PCS"}, kPassword, 2, "for --hmi-source"},
        StartFailure{"StallNegative", {"--stall-after", "-1"}, kPassword, 2, "for --stall-after"},
        StartFailure{"HelloEmpty", {"--hello", ""}, kPassword, 2, "for --hello"},
        StartFailure{"HelloTooLong", {"--hello", std::string(1001, 'x')}, kPassword, 2, "for --hello"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the process directly, since StartSim would add a --port option and hide the default. The
// loopback address is one that no other test here listens on, so the fixed port cannot clash with
// theirs.
TEST(SimCommandLine, ListensOnPort502ByDefault) {
  SimProcess sim(KELVANE_SIM_PATH, {"--listen", "127.42.0.2"}, WithPassword());
  ASSERT_EQ(sim.ListeningPort(), 502) << sim.Output();
  Socket pcs = Socket::Connect("127.42.0.2", 502);
  EXPECT_TRUE(pcs.Valid());
  // The text stops at the colon because the client's own port, which follows it, is chosen by the
  // system and differs from run to run.
  EXPECT_TRUE(sim.WaitForLine("pcs: connection 1 from 127.0.0.1:"));
}

class SimStops : public testing::TestWithParam<StopKind> {};

TEST_P(SimStops, CleanlyOnSignal) {
  // Without a way to deliver the signal the test could not tell a clean stop from a killed
  // process, so it is skipped rather than failed.
  if (!ChildProcess::CanInterrupt()) GTEST_SKIP() << kNoInterrupt;
  int port = 0;
  auto sim = StartSim({}, &port);
  Socket link = Socket::Connect(kSimAddress, port);  // an open connection does not hold it up
  // Waits until the simulator has taken the connection. Otherwise the signal could arrive first
  // and the case of a stop with an open link would not be tested.
  ASSERT_TRUE(sim->WaitForLine("pcs: connection 1"));
  EXPECT_EQ(sim->Stop(5000, GetParam()), 0);
  // Read after Stop has returned, so the last line is really the final one. The emptiness check
  // has to be fatal, as back() on an empty vector is undefined.
  const auto lines = sim->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("sim: stopped"), std::string::npos) << sim->Output();
  EXPECT_TRUE(link.ClosedWithin(2000));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimStops, testing::Values(StopKind::Interrupt, StopKind::Terminate),
                         [](const auto& info) { return info.param == StopKind::Interrupt ? "Int" : "Term"; });

// ---------------------------------------------------------------------------------------
// Unlock message and the simulated HMI

// The update server is played by a listener of the test at the PC's address.
class SimUnlock : public testing::Test {
protected:
  // The listener comes first because its port is an argument of the simulator, and because the HMI
  // may connect as soon as an unlock is accepted. A test calls this once, before anything else.
  void Start(std::vector<std::string> args) {
    server_ = Socket::Listen(kPcAddress, &serverPort_);
    ASSERT_TRUE(server_.Valid());
    // The tests' streams have no end mark and their connections stay open, so the simulator can
    // tell the end of a stream only by a pause. 300 ms keeps that wait short, yet well above the
    // 50 ms gaps between the pieces in SimUnlockDelivery.
    args.insert(args.end(), {"--hmi-port", std::to_string(serverPort_), "--idle-ms", "300"});
    sim_ = StartSim(args, &pcsPort_);
  }

  // Returns the connection instead of closing it, so that the test decides how long it stays open.
  // Failures are non-fatal here because the method returns a value.
  Socket SendUnlock(const std::string& message) {
    Socket pcs = Socket::Connect(kSimAddress, pcsPort_);
    EXPECT_TRUE(pcs.Valid());
    EXPECT_TRUE(pcs.Send(message));
    return pcs;
  }

  // Streams `data` to a target connection and checks the status text and the report line.
  void StreamAndCheck(Socket& target, int id, const std::string& data) {
    // Taken before sending, so that the waits below skip the lines of earlier streams on the same
    // target. Taken later, it could already lie past the report that is waited for.
    const size_t from = sim_->LineCount();
    ASSERT_TRUE(target.Send(data));
    const std::string status = "OK " + std::to_string(data.size()) + " bytes";
    // Asks for exactly as many bytes as the status has: for 10000 bytes of data that is "OK 10000
    // bytes", 14 characters. It is read straight from the target link, so nothing else may be
    // pending there, such as an unread hello.
    const Socket::Received r = target.Receive(status.size(), 5000);
    EXPECT_EQ(r.bytes, status);
    // The hash proves that the simulator got the same bytes in the same order. The count alone
    // would miss a swapped or damaged block.
    const std::string report = "hmi: target " + std::to_string(id) + " received " + std::to_string(data.size()) +
                               " bytes, sha256 " + Sha256(data);
    EXPECT_TRUE(sim_->WaitForLine(report, 2000, from)) << sim_->Output();
    // Starts at the same line as the wait before it, so the two lines may come in either order.
    EXPECT_TRUE(sim_->WaitForLine("hmi: target " + std::to_string(id) + " sent status: " + status, 2000, from));
  }

  // Members are destroyed in reverse order, so the simulator, declared last, goes before the
  // listener it may still be connected to.
  Socket server_;
  int serverPort_ = 0;
  int pcsPort_ = 0;
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimUnlock, AcceptedPasswordBringsTheHmiWhichReportsEachStream) {
  Start({});
  // Password and address follow each other with no separator. The 9 characters of the password and
  // the 10 of the address give the 19 bytes in the log line expected below.
  Socket pcs = SendUnlock(std::string(kPassword) + kPcAddress);
  std::string peer;
  Socket target = server_.Accept(5000, &peer);
  ASSERT_TRUE(target.Valid()) << sim_->Output();
  EXPECT_EQ(peer, "127.0.0.3");
  EXPECT_TRUE(sim_->WaitForLine("unlock: password accepted, PC address 198.18.0.1 (19 bytes)"));

  StreamAndCheck(target, 1, RandomBytes(10000, 1));
  StreamAndCheck(target, 1, RandomBytes(4097, 2));  // the count starts again for the next stream

  // The unlock connection is left for the tool to close.
  EXPECT_FALSE(pcs.ClosedWithin(300));
  // Closed only after the check that the simulator leaves it open, so the log line that follows
  // must stem from this side's close.
  pcs.Close();
  EXPECT_TRUE(sim_->WaitForLine("pcs: connection 1 closed by the peer"));
  target.Close();
  EXPECT_TRUE(sim_->WaitForLine("hmi: target 1 closed by the tool"));
  // Done at the end, when the log holds the whole exchange: unlock, streams and closing.
  EXPECT_EQ(sim_->Output().find(kPassword), std::string::npos) << sim_->Output();
}

// The second target is served before the first, and with another length. A count, hash or pause
// timer shared between the two would show up as a wrong report.
TEST_F(SimUnlock, TwoTargetsFromTheGivenSourceEachReportOnItsOwn) {
  Start({"--targets", "2", "--hmi-source", kDeviceAddress});
  Socket pcs = SendUnlock(std::string(kPassword) + kPcAddress);
  std::string firstPeer, secondPeer;
  Socket first = server_.Accept(5000, &firstPeer);
  Socket second = server_.Accept(5000, &secondPeer);
  ASSERT_TRUE(first.Valid() && second.Valid()) << sim_->Output();
  EXPECT_EQ(firstPeer, kDeviceAddress);
  EXPECT_EQ(secondPeer, kDeviceAddress);
  ASSERT_TRUE(sim_->WaitForLine("hmi: target 2 connected"));
  // Target 1 connects first, so the update server accepts it first.
  StreamAndCheck(second, 2, RandomBytes(7000, 3));
  StreamAndCheck(first, 1, RandomBytes(5000, 4));
}

// The greeting comes before anything is streamed, bytes as given (UTF-8 here), and the
// stream's status follows it as always.
TEST_F(SimUnlock, EachTargetGreetsTheToolOnceConnected) {
  // Sizes count bytes, not characters: 4 ASCII characters and 5 Chinese ones of 3 bytes each make
  // 19 bytes in UTF-8. A simulator that re-encoded or cut the text would fail the comparison.
  const std::string hello = "HMI \u89E6\u6478\u5C4F\u5C31\u7EEA";
  Start({"--targets", "2", "--hello", hello});
  Socket pcs = SendUnlock(std::string(kPassword) + kPcAddress);
  std::string peer;
  Socket first = server_.Accept(5000, &peer);
  Socket second = server_.Accept(5000, &peer);
  ASSERT_TRUE(first.Valid() && second.Valid()) << sim_->Output();
  // Reading the greeting in full also clears it from the link, so that the next bytes
  // StreamAndCheck receives are the status.
  for (Socket* target : {&first, &second}) EXPECT_EQ(target->Receive(hello.size(), 2000).bytes, hello);
  EXPECT_TRUE(sim_->WaitForLine("hmi: target 2 sent hello: " + hello)) << sim_->Output();
  StreamAndCheck(first, 1, RandomBytes(3000, 6));
}

TEST_F(SimUnlock, AStreamCutByTheToolIsStillReported) {
  Start({});
  Socket pcs = SendUnlock(std::string(kPassword) + kPcAddress);
  std::string peer;
  Socket target = server_.Accept(5000, &peer);
  ASSERT_TRUE(target.Valid());
  const std::string data = RandomBytes(3000, 5);
  ASSERT_TRUE(target.Send(data));
  // Closes at once, without waiting out the pause that normally ends a stream. The end of the
  // connection must therefore trigger the report too, with the bytes received until then.
  target.Close();
  EXPECT_TRUE(sim_->WaitForLine("hmi: target 1 received 3000 bytes, sha256 " + Sha256(data))) << sim_->Output();
  EXPECT_TRUE(sim_->WaitForLine("hmi: target 1 closed by the tool"));
}

// One way for a valid unlock message to arrive. TCP keeps no message boundaries, so the simulator
// has to put the pieces together, whatever the cuts.
struct UnlockDelivery {
  const char* name;
  std::vector<std::string> pieces;  // sent 50 ms apart; "{pw}" stands for the password
  bool closeAfterSending;
  std::vector<std::string> expected;  // lines, in this order
};
void PrintTo(const UnlockDelivery& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface and not TestWithParam, because SimUnlock already derives from
// testing::Test and a second such base would not work.
class SimUnlockDelivery : public SimUnlock, public testing::WithParamInterface<UnlockDelivery> {};

TEST_P(SimUnlockDelivery, IsGatheredIntoOneMessage) {
  const UnlockDelivery& c = GetParam();
  Start({});
  Socket pcs = Socket::Connect(kSimAddress, pcsPort_);
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    // Long enough for the pieces to go out separately as a rule, and well below the 300 ms of
    // --idle-ms, so that the gap does not end the message.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string piece = c.pieces[i];
    // Replaced only when it is the whole piece. A case that cuts through the password has to spell
    // out both halves.
    if (piece == "{pw}") piece = kPassword;
    ASSERT_TRUE(pcs.Send(piece));
  }
  // Ends only the sending direction. The simulator sees the end of the input while the socket
  // itself stays open on this side.
  if (c.closeAfterSending) pcs.ShutdownWrite();
  size_t at = 0;
  for (const std::string& line : c.expected) {
    ASSERT_TRUE(sim_->WaitForLine(line, 5000, at, &at)) << line << "\n" << sim_->Output();
    ++at;
  }
  EXPECT_EQ(sim_->Output().find(kPassword), std::string::npos) << sim_->Output();
}

// The message is 9 bytes of password and 7 to 15 of address, so 16 to 24 in total. At 24 nothing
// more can belong to it, which is why a zero byte after the longest address is extra and ignored.
// The string with that zero needs its length of 16 given, as it would otherwise end at the zero.
// In the last case the test's listener sits at another address, so the connection attempt fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimUnlockDelivery,
    testing::Values(UnlockDelivery{"InTwoPieces",
                                   {"KLV20", "4815198.18.0.1"},
                                   false,
                                   {"unlock: password accepted, PC address 198.18.0.1 (19 bytes)",
                                    "hmi: target 1 connected"}},
                    UnlockDelivery{"PasswordThenAddress",
                                   {"{pw}", "127.0.0.1"},
                                   false,
                                   {"unlock: password accepted, PC address 127.0.0.1 (18 bytes)"}},
                    UnlockDelivery{"ShortestThenClosed",
                                   {"{pw}", "1.2.3.4"},
                                   true,
                                   {"unlock: password accepted, PC address 1.2.3.4 (16 bytes)",
                                    "hmi: 1.2.3.4 is not an address of this machine, not connecting",
                                    "pcs: connection 1 closed by the peer"}},
                    UnlockDelivery{"LongestAddress",
                                   {"{pw}", "192.168.100.200"},
                                   false,
                                   {"unlock: password accepted, PC address 192.168.100.200 (24 bytes)",
                                    "hmi: 192.168.100.200 is not an address of this machine, not connecting"}},
                    UnlockDelivery{"TrailingZeroAfterLongestAddress",
                                   {"{pw}", std::string("192.168.100.200\0", 16)},
                                   false,
                                   {"unlock: password accepted, PC address 192.168.100.200 (24 bytes)",
                                    "unlock: connection 1 sent 1 more bytes after the message, ignored"}},
                    UnlockDelivery{"NoUpdateServerListening",
                                   {"{pw}", "127.0.0.1"},
                                   false,
                                   {"hmi: target 1 connecting from 127.0.0.3 to 127.0.0.1:",
                                    "hmi: target 1 cannot connect to 127.0.0.1:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A message that must be turned down. The log may give the reason and the length, but nothing of
// the text, since a near miss would give away most of the password.
struct UnlockRejection {
  const char* name;
  std::string message;  // "{pw}" at the front stands for the password
  bool closeAfterSending;
  const char* expected;
};
void PrintTo(const UnlockRejection& c, std::ostream* os) { *os << c.name; }

class SimUnlockRejection : public SimUnlock, public testing::WithParamInterface<UnlockRejection> {};

TEST_P(SimUnlockRejection, IsReportedWithoutItsText) {
  const UnlockRejection& c = GetParam();
  Start({});
  std::string message = c.message;
  // Looks only at the front: rfind with position 0 is a test for a prefix. The 4 characters of the
  // placeholder are dropped and the rest is kept as it is, zero bytes included.
  if (message.rfind("{pw}", 0) == 0) message = kPassword + message.substr(4);
  Socket pcs = SendUnlock(message);
  if (c.closeAfterSending) pcs.ShutdownWrite();
  // The generous time covers the cases in which the link stays open with too few bytes, where the
  // simulator must first wait out the pause.
  ASSERT_TRUE(sim_->WaitForLine(c.expected, 5000)) << sim_->Output();
  std::string peer;
  // This accept is meant to run into its timeout. The log check below then shows that no
  // connection was even attempted.
  EXPECT_FALSE(server_.Accept(500, &peer).Valid()) << "the HMI connected after a rejection";
  const std::string output = sim_->Output();
  EXPECT_EQ(output.find("hmi:"), std::string::npos) << output;
  EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
  // Looks for the first 9 characters, the length of a password, of what was really sent. This
  // covers wrong passwords, which the check before it does not. Shorter messages are searched for
  // whole.
  EXPECT_EQ(output.find(message.substr(0, std::min<size_t>(message.size(), 9))), std::string::npos) << output;
}

// The counts follow from 9 bytes of password plus the address text: three fields of 8 characters
// give 17. A password one digit short gives 8 + 10 = 18, and the address's first digit then falls
// in the ninth place. A zero byte after a 10-character address makes 20 bytes and is part of the
// message, because 24 are not reached; compare the longest address in SimUnlockDelivery. Too few
// bytes are refused both when the sender closes and when it just stays silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimUnlockRejection,
    testing::Values(
        UnlockRejection{"LetterCase", "KlV204815198.18.0.1", false, "unlock: wrong password rejected (19 bytes)"},
        // A message that starts with anything but a capital letter is taken for Modbus TCP.
        UnlockRejection{"LowerCaseFirst", "klv204815198.18.0.1", false,
                        "modbus: connection 1 sent no Modbus TCP frame, closing it"},
        UnlockRejection{"OtherDigits", "KLV204816198.18.0.1", false, "unlock: wrong password rejected (19 bytes)"},
        UnlockRejection{"PasswordLacksADigit", "KLV20481198.18.0.1", false,
                        "unlock: wrong password rejected (18 bytes)"},
        UnlockRejection{"FewBytesThenClosed", "KLV", true, "unlock: wrong password rejected (3 bytes)"},
        UnlockRejection{"FewBytesLeftOpen", "KLV", false, "unlock: wrong password rejected (3 bytes)"},
        UnlockRejection{"PasswordAlone", "{pw}", true, "unlock: malformed address rejected (9 bytes)"},
        UnlockRejection{"OneMoreCharacter", "{pw}5198.18.0.1", false, "unlock: malformed address rejected (20 bytes)"},
        UnlockRejection{"LeadingZero", "{pw}198.018.0.1", false, "unlock: malformed address rejected (20 bytes)"},
        UnlockRejection{"FieldAbove255", "{pw}198.18.0.256", false, "unlock: malformed address rejected (21 bytes)"},
        UnlockRejection{"ThreeFields", "{pw}198.18.0", true, "unlock: malformed address rejected (17 bytes)"},
        UnlockRejection{"TrailingZeroByte", std::string("{pw}198.18.0.1\0", 15), false,
                        "unlock: malformed address rejected (20 bytes)"},
        UnlockRejection{"TrailingLetter", "{pw}1.2.3.4x", false, "unlock: malformed address rejected (17 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Modbus TCP

std::vector<int> ReadBack(int port, int first, int count) { return simtest::ReadBack(kSimAddress, port, first, count); }

TEST(SimModbus, WriteIsEchoedAndReadBack) {
  int port = 0;
  auto sim = StartSim({}, &port);
  Socket link = Socket::Connect(kSimAddress, port);
  // Register, value and transaction number. The values cover both ends of the register range and
  // of the value range, and the differing transaction numbers show that the simulator returns the
  // one it was sent.
  const std::vector<std::tuple<int, int, int>> writes = {
      {300, 1000, 0x1234}, {301, 0xFFFF, 0}, {0, 7, 1}, {0xFFFF, 42, 2}};
  for (const auto& [reg, value, transaction] : writes) {
    const std::string request = WriteRequest(reg, value, transaction);
    ASSERT_TRUE(link.Send(request));
    // A successful write of a single register is answered with the request itself, 12 bytes.
    // Compared as hex so that a failure can be read.
    EXPECT_EQ(ToHex(link.Receive(12, 3000).bytes), ToHex(request)) << reg;
  }
  ASSERT_TRUE(link.Send(ReadRequest(299, 4, 0xABCD)));
  // Registers 300 and 301 hold what was written, 299 and 302 were never written and read as 0. The
  // length field 000B counts 11 bytes: unit, function, byte count and 4 values of 2 bytes. With
  // the 6 bytes before them that makes 17.
  EXPECT_EQ(ToHex(link.Receive(17, 3000).bytes), ToHex(Hex("ABCD 0000 000B 01 03 08 0000 03E8 FFFF 0000")));
  // ReadBack gets address and port, not the link, so the values must belong to the simulator and
  // not to the connection that wrote them.
  EXPECT_EQ(ReadBack(port, 0, 1), std::vector<int>{7});
  EXPECT_EQ(ReadBack(port, 0xFFFF, 1), std::vector<int>{42});
  EXPECT_TRUE(sim->WaitForLine("modbus: write register 300 = 1000 ok"));
  EXPECT_TRUE(sim->WaitForLine("modbus: read registers 299..302"));
}

// One write with its reply and its effect on the register. Some cases are accepted on purpose, to
// show that a rule does not reach beyond its limits.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int reg;
  int value;
  std::string reply;  // hex
  const char* logLine;
  // Tells whether the register holds the new value afterwards. It is separate from the reply, as
  // an ignored write is echoed like a good one but changes nothing.
  bool written;
  // The reply to a read of the register afterwards when the PCS refuses it too (hex); empty:
  // the plain reply with the register's value.
  std::string readRefusal = {};
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SimModbusRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SimModbusRefusal, RepliesAndKeepsTheRegister) {
  const Refusal& c = GetParam();
  int port = 0;
  auto sim = StartSim(c.args, &port);
  Socket link = Socket::Connect(kSimAddress, port);
  ASSERT_TRUE(link.Send(WriteRequest(c.reg, c.value)));
  const std::string expected = Hex(c.reply);
  // Asks for 12 bytes although an exception reply has 9. The receive then returns what came when
  // its time is up, so such cases take the full 3 s.
  const Socket::Received r = link.Receive(12, 3000);
  EXPECT_EQ(ToHex(r.bytes), ToHex(expected));
  EXPECT_FALSE(link.Receive(1, 200).bytes.size()) << "more than the reply";
  EXPECT_TRUE(sim->WaitForLine(c.logLine)) << sim->Output();
  char value[5];
  // Four hex digits and the final zero fill the 5 characters exactly, so the value must fit in 16
  // bits. 1000 gives 03E8; a register that was not written gives 0000, its value at the start.
  std::snprintf(value, sizeof value, "%04X", c.written ? c.value : 0);
  const std::string read = Hex(c.readRefusal.empty() ? "0000 0000 0005 01 03 02" + std::string(value) : c.readRefusal);
  // Sent on the same link, which shows that a refusal leaves the connection usable.
  ASSERT_TRUE(link.Send(ReadRequest(c.reg, 1)));
  EXPECT_EQ(ToHex(link.Receive(read.size(), 3000).bytes), ToHex(read));
}

// Without --exceptions a refusal looks like the echo, but has the code in the third byte and the
// value inverted: 1000 is 03E8 and comes back as FC17, 5 as FFFA. With --exceptions it is the
// standard form, the function plus 0x80 (06 becomes 86) and an exception code. Remote mode and
// missing registers block reads as well, hence the read refusals in those cases; a value out of
// range concerns writes alone. Both ends of a register range or value range belong to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimModbusRefusal,
    testing::Values(Refusal{"NotRemote",
                            {"--not-remote"},
                            300,
                            1000,
                            "0000 F000 0006 01 06 012C FC17",
                            "modbus: write register 300 = 1000 refused, not in remote mode (code 0xF0)",
                            false,
                            "0000 F000 0005 01 03 02 0000"},
                    Refusal{"NoSuchRegister",
                            {"--registers", "100-200,300"},
                            250,
                            5,
                            "0000 0200 0006 01 06 00FA FFFA",
                            "modbus: write register 250 = 5 refused, no such register (code 0x02)",
                            false,
                            "0000 0200 0005 01 03 02 0000"},
                    Refusal{"ListedRegister",
                            {"--registers", "100-200,300"},
                            300,
                            5,
                            "0000 0000 0006 01 06 012C 0005",
                            "modbus: write register 300 = 5 ok",
                            true},
                    Refusal{"RangeOfTheListEnds",
                            {"--registers", "100-200,300"},
                            200,
                            5,
                            "0000 0000 0006 01 06 00C8 0005",
                            "modbus: write register 200 = 5 ok",
                            true},
                    Refusal{"ValueAboveRange",
                            {"--range", "300=0:1000"},
                            300,
                            1001,
                            "0000 0300 0006 01 06 012C FC16",
                            "modbus: write register 300 = 1001 refused, value out of range (code 0x03)",
                            false},
                    Refusal{"ValueBelowRange",
                            {"--range", "300=10:20", "--range", "301=0:5"},
                            300,
                            9,
                            "0000 0300 0006 01 06 012C FFF6",
                            "modbus: write register 300 = 9 refused, value out of range (code 0x03)",
                            false},
                    Refusal{"ValueAtRangeEnd",
                            {"--range", "300=0:1000"},
                            300,
                            1000,
                            "0000 0000 0006 01 06 012C 03E8",
                            "modbus: write register 300 = 1000 ok",
                            true},
                    Refusal{"RangeOfAnotherRegister",
                            {"--range", "300=0:10"},
                            301,
                            1000,
                            "0000 0000 0006 01 06 012D 03E8",
                            "modbus: write register 301 = 1000 ok",
                            true},
                    Refusal{"IgnoredWriteIsEchoedNotKept",
                            {"--ignore-writes", "299-300"},
                            300,
                            5,
                            "0000 0000 0006 01 06 012C 0005",
                            "modbus: write register 300 = 5 echoed, old value 0 kept (ignored)",
                            false},
                    Refusal{"ExceptionNotRemote",
                            {"--exceptions", "--not-remote"},
                            300,
                            1000,
                            "0000 0000 0003 01 86 04",
                            "modbus: write register 300 = 1000 refused, not in remote mode (exception 4)",
                            false,
                            "0000 0000 0003 01 83 04"},
                    Refusal{"ExceptionNoSuchRegister",
                            {"--exceptions", "--registers", "1"},
                            2,
                            1000,
                            "0000 0000 0003 01 86 02",
                            "modbus: write register 2 = 1000 refused, no such register (exception 2)",
                            false,
                            "0000 0000 0003 01 83 02"},
                    Refusal{"ExceptionValueOutOfRange",
                            {"--exceptions", "--range", "300=10:20"},
                            300,
                            9,
                            "0000 0000 0003 01 86 03",
                            "modbus: write register 300 = 9 refused, value out of range (exception 3)",
                            false}),
    [](const auto& info) { return std::string(info.param.name); });

// One request outside the normal pattern, sent on a fresh connection to a simulator without
// special options.
struct FrameCase {
  const char* name;
  std::string request;  // hex
  std::string reply;    // hex; empty: the connection is closed instead
  const char* logLine;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SimModbusFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(SimModbusFrames, OddRequestsGetExceptionsOrTheLinkClosed) {
  const FrameCase& c = GetParam();
  int port = 0;
  auto sim = StartSim({}, &port);
  Socket link = Socket::Connect(kSimAddress, port);
  ASSERT_TRUE(link.Send(Hex(c.request)));
  // Where closing is expected, one byte is asked for, so that the call ends with the close and a
  // stray reply would still be noticed.
  const Socket::Received r = link.Receive(c.reply.empty() ? 1 : Hex(c.reply).size(), 3000);
  if (c.reply.empty()) {
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.bytes, "");
  } else {
    EXPECT_EQ(ToHex(r.bytes), ToHex(Hex(c.reply)));
  }
  EXPECT_TRUE(sim->WaitForLine(c.logLine)) << sim->Output();
}

// A request with a valid header gets an exception with its own transaction number, as 0007 shows;
// one with a bad header has the link closed, since the start of the next request is then unknown.
// 007E is 126 registers, one more than Modbus allows in a read. Two registers from FFFF would end
// at 65536. The short write has 6 + 4 = 10 bytes and is complete by its own length field, so it is
// answered and not waited for.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimModbusFrames,
    testing::Values(FrameCase{"UnknownFunction", "0007 0000 0006 01 10 0001 0001", "0007 0000 0003 01 90 01",
                              "modbus: function 0x10 not supported (exception 1)"},
                    FrameCase{"ReadOfNoRegister", "0000 0000 0006 01 03 0001 0000", "0000 0000 0003 01 83 03",
                              "modbus: read of 0 registers refused (exception 3)"},
                    FrameCase{"ReadOfTooMany", "0000 0000 0006 01 03 0001 007E", "0000 0000 0003 01 83 03",
                              "modbus: read of 126 registers refused (exception 3)"},
                    FrameCase{"ReadPastTheLastRegister", "0000 0000 0006 01 03 FFFF 0002", "0000 0000 0003 01 83 02",
                              "modbus: read registers 65535..65536 refused (exception 2)"},
                    FrameCase{"ShortWrite", "0000 0000 0004 01 06 012C", "0000 0000 0003 01 86 03",
                              "modbus: malformed write request of 10 bytes refused (exception 3)"},
                    FrameCase{"OtherProtocol", "0000 0001 0006 01 06 012C 03E8", "",
                              "modbus: connection 1 sent no Modbus TCP frame, closing it"},
                    FrameCase{"LengthTooLarge", "0000 0000 00FF 01 06 012C 03E8", "",
                              "modbus: connection 1 sent no Modbus TCP frame, closing it"}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests cut or joined without regard to their limits, with the replies as one string in the
// order of the requests.
struct Pieces {
  const char* name;
  std::vector<std::string> pieces;  // sent 20 ms apart
  std::string replies;              // everything that must come back
};
void PrintTo(const Pieces& c, std::ostream* os) { *os << c.name; }

class SimModbusPieces : public testing::TestWithParam<Pieces> {};

TEST_P(SimModbusPieces, RequestsAreGatheredByTheirLength) {
  const Pieces& c = GetParam();
  int port = 0;
  auto sim = StartSim({}, &port);
  Socket link = Socket::Connect(kSimAddress, port);
  for (const std::string& piece : c.pieces) {
    ASSERT_TRUE(link.Send(piece));
    // Gives each piece time to leave on its own. Without the pause the system could join them, and
    // the cuts would no longer be tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ToHex(link.Receive(c.replies.size(), 3000).bytes), ToHex(c.replies));
  // A simulator that took a fragment for a request of its own might send an extra reply, which
  // would turn up here.
  EXPECT_EQ(link.Receive(1, 200).bytes, "") << "more than the replies";
}

// Cuts `bytes` from the front into the given sizes and adds what is left as a last piece. 12 bytes
// with {5} give 5 and 7; eleven sizes of 1 give twelve pieces of one byte. The sizes should not
// add up to more than the length, since substr throws once its start lies past the end.
std::vector<std::string> Split(const std::string& bytes, std::vector<size_t> sizes) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t size : sizes) {
    pieces.push_back(bytes.substr(at, size));
    at += size;
  }
  if (at < bytes.size()) pieces.push_back(bytes.substr(at));
  return pieces;
}

// The cuts hit the places where gathering can go wrong: after byte 6, where the length field ends,
// and after byte 5, between its two bytes. In the last case 24 bytes are cut at 15, so the first
// piece holds a whole request and 3 bytes of the next, which must be kept until the rest arrives.
// The read then returns the 2 just written.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimModbusPieces,
    testing::Values(
        Pieces{"ByteByByte", Split(WriteRequest(300, 1000), std::vector<size_t>(11, 1)), WriteRequest(300, 1000)},
        Pieces{"HeaderThenBody", Split(WriteRequest(300, 1000), {6}), WriteRequest(300, 1000)},
        Pieces{"LengthFieldCut", Split(WriteRequest(300, 1000), {5}), WriteRequest(300, 1000)},
        Pieces{"TwoInOne", {WriteRequest(1, 2) + WriteRequest(3, 4)}, WriteRequest(1, 2) + WriteRequest(3, 4)},
        Pieces{"SecondCutAcross", Split(WriteRequest(1, 2) + ReadRequest(1, 1), {15}),
               WriteRequest(1, 2) + Hex("0000 0000 0005 01 03 02 0002")}),
    [](const auto& info) { return std::string(info.param.name); });

// How the reply to one write request comes.
struct Expect {
  // The table sets these members by name, which requires the order of their declaration. Moving a
  // member means reordering the initializers there.
  size_t bytes;         // of the expected reply, from its start
  int code = 0;         // not 0: the reply is the PCS's refusal with this code, else the echo
  bool closed = false;  // then the link is closed
  bool split = false;   // one byte per receive
  int silentMs = 0;     // nothing comes for at least this long first
  bool written = true;  // the register holds the value afterwards
};

// Faults of the simulated link or PCS, seen over several writes on one connection, so that a case
// can also show where --fault-from begins.
struct Fault {
  const char* name;
  std::vector<std::string> args;
  std::vector<Expect> writes;  // write i (from 1) sets register 500 + i to 100 + i
  const char* logLine;
  bool readsRefused = false;  // the PCS refuses the reads afterwards (SimModbusRefusal shows how)
};
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class SimModbusFault : public testing::TestWithParam<Fault> {};

TEST_P(SimModbusFault, ShapesTheReplies) {
  const Fault& c = GetParam();
  int port = 0;
  auto sim = StartSim(c.args, &port);
  Socket link = Socket::Connect(kSimAddress, port);
  for (size_t i = 0; i < c.writes.size(); ++i) {
    const Expect& e = c.writes[i];
    const int n = static_cast<int>(i) + 1;
    // Every write has a register and value of its own, 501 = 101, 502 = 102 and so on, so a reply
    // to the wrong request or a late one cannot pass for the right one.
    const std::string request = WriteRequest(500 + n, 100 + n);
    std::string expected = request;
    if (e.code) {
      // Builds the PCS's refusal from the echo: all 16 bits of the value inverted and the code put
      // in the third byte. For the second write, 102 is 0066 and becomes FF99.
      expected = WriteRequest(500 + n, (100 + n) ^ 0xFFFF);
      expected[2] = static_cast<char>(e.code);
    }
    ASSERT_TRUE(link.Send(request)) << "write " << n;
    if (e.silentMs > 0) {
      // This must run into its timeout. The table expects 300 ms of silence for a delay of 600 ms,
      // which leaves a margin on a slow machine.
      EXPECT_EQ(link.Receive(1, e.silentMs).bytes, "") << "write " << n << " answered early";
    }
    const Socket::Received r = link.Receive(e.bytes, 5000);
    EXPECT_EQ(ToHex(r.bytes), ToHex(expected.substr(0, e.bytes))) << "write " << n;
    if (e.split) {
      // The vector records the size of each receive, so 12 ones are expected for a whole reply.
      // The gap of 50 or 100 ms between the bytes keeps them from arriving together.
      EXPECT_EQ(r.pieces, std::vector<size_t>(e.bytes, 1)) << "write " << n;
    }
    if (e.bytes == 0 && !e.closed) {
      // Zero bytes and an open link mean that no reply comes, so the silence itself has to be
      // watched for a while.
      EXPECT_EQ(link.Receive(1, 500).bytes, "") << "write " << n;
    }
    if (e.closed) {
      // The close may already have been seen while reading, or follow a moment after the last
      // byte. Both are accepted.
      EXPECT_TRUE(r.closed || link.ClosedWithin(2000)) << "write " << n;
    }
  }
  EXPECT_TRUE(sim->WaitForLine(c.logLine)) << sim->Output();
  if (c.readsRefused) return;
  // Reads over a connection of its own, because the fault may have closed the link. The values
  // must come back in full, so faults such as --no-reply or --close-after may not spoil the
  // replies to reads.
  const std::vector<int> values = ReadBack(port, 501, static_cast<int>(c.writes.size()));
  // Fatal, because the loop below indexes the result by the number of writes.
  ASSERT_EQ(values.size(), c.writes.size()) << sim->Output();
  for (size_t i = 0; i < c.writes.size(); ++i)
    EXPECT_EQ(values[i], c.writes[i].written ? 101 + static_cast<int>(i) : 0) << "register " << 501 + i;
}

// Without --fault-from the fault applies from the first write; with 3, writes 1 and 2 are answered
// normally. A cut or delayed reply says nothing about the write, which is still carried out,
// whereas --no-reply also leaves the register alone. The client therefore cannot infer the
// register's state from a broken reply, and the cases pin down both outcomes. Two faults can be
// combined, as in the reply that comes byte by byte and ends after 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimModbusFault,
    testing::Values(Fault{"NoReply",
                          {"--no-reply"},
                          {{.bytes = 0, .written = false}},
                          "modbus: write register 501 = 101 not applied, no reply (fault)"},
                    Fault{"NoReplyFromTheThird",
                          {"--no-reply", "--fault-from", "3"},
                          {{.bytes = 12}, {.bytes = 12}, {.bytes = 0, .written = false}},
                          "modbus: write register 503 = 103 not applied, no reply (fault)"},
                    Fault{"SplitReply",
                          {"--split-reply", "100"},
                          {{.bytes = 12, .split = true}},
                          "modbus: write register 501 = 101 ok; reply sent byte by byte, 100 ms apart"},
                    Fault{"CloseAfterFiveBytes",
                          {"--close-after", "5"},
                          {{.bytes = 5, .closed = true}},
                          "pcs: connection 1 closed after 5 bytes of a reply (fault)"},
                    Fault{"CloseAtOnceFromTheSecond",
                          {"--close-after", "0", "--fault-from", "2"},
                          {{.bytes = 12}, {.bytes = 0, .closed = true}},
                          "pcs: connection 1 closed after 0 bytes of a reply (fault)"},
                    Fault{"CloseAfterTheWholeReply",
                          {"--close-after", "12"},
                          {{.bytes = 12, .closed = true}},
                          "pcs: connection 1 closed after 12 bytes of a reply (fault)"},
                    Fault{"SplitThenClosed",
                          {"--split-reply", "50", "--close-after", "4"},
                          {{.bytes = 4, .closed = true, .split = true}},
                          "pcs: connection 1 closed after 4 bytes of a reply (fault)"},
                    Fault{"ReplyDelay",
                          {"--reply-delay", "600"},
                          {{.bytes = 12, .silentMs = 300}},
                          "modbus: write register 501 = 101 ok; reply delayed 600 ms"},
                    Fault{"NotRemoteFromTheSecond",
                          {"--not-remote", "--fault-from", "2"},
                          {{.bytes = 12}, {.bytes = 12, .code = 0xF0, .written = false}},
                          "modbus: write register 502 = 102 refused, not in remote mode (code 0xF0)",
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that writes requests without end and never reads a reply: once its replies fill
// the network's buffers, the simulator reads no more of it, so neither its requests nor its
// replies pile up in the simulator's memory; other clients are still served.
TEST(SimModbus, ClientThatNeverReadsDoesNotGrowTheSimulator) {
  // In a sanitizer build, memory that the simulator frees is held back for a while, which
  // would look like growth here; it is handed back at once instead.
  SimProcess::Environment env = WithPassword();
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // This entry sets the variable as a whole, so options that are already in the environment are
  // carried over and the new one is appended after a colon.
  env["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
  int port = 0;
  auto sim = StartSim({}, &port, env);
  Socket flood = Socket::Connect(kSimAddress, port);
  // One complete exchange before the first measurement, so that memory needed once for a
  // connection and its first request is not counted as growth.
  ASSERT_TRUE(flood.Send(WriteRequest(300, 1)));
  ASSERT_EQ(flood.Receive(12, 3000).bytes.size(), 12u);
  const long before = sim->ResidentKiB();
  // Also makes sure that the memory could be read at all; without that the comparison at the end
  // would mean nothing.
  ASSERT_GT(before, 0);

  std::string requests;
  // 5000 requests of 12 bytes make a block of 60000 bytes, which is sent again and again.
  for (int i = 0; i < 5000; ++i) requests += WriteRequest(300, i, i);
  // Up to 32 MiB of requests, for at most 10 s, until the simulator takes none for 1 s.
  constexpr size_t kMost = size_t{32} << 20;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  size_t written = 0;
  while (written < kMost && Clock::now() < deadline) {
    // A send may stop in the middle of a request, so the next one goes on at the exact byte: after
    // 100000 bytes at offset 40000. As the block holds whole requests, the stream stays valid
    // where it wraps round.
    const size_t offset = written % requests.size();
    const size_t n = flood.SendWhatFits(std::string_view(requests).substr(offset), 1000);
    // Nothing was taken for a second, so the buffers are full and the simulator has stopped
    // reading, which is the state the test is after.
    if (n == 0) break;
    written += n;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // what is in the buffers is taken in
  const long after = sim->ResidentKiB();
  // A reply is as long as its request, so keeping either in memory would cost about as much as was
  // sent. 4 MiB leaves room for ordinary buffers and is far below the 32 MiB that may be offered.
  EXPECT_LT(after - before, 4 * 1024) << "resident " << before << " KiB before, " << after << " KiB after "
                                      << written / 1024 << " KiB of requests";
  // A second client is served while the first is still stuck. Register 301 was never written, so
  // it reads 0.
  EXPECT_EQ(ReadBack(port, 301, 1), std::vector<int>{0});
}

// ---------------------------------------------------------------------------------------
// Several connections at once

TEST_F(SimUnlock, UnlockWhileABatchLinkIsOpen) {
  Start({});
  Socket batch = Socket::Connect(kSimAddress, pcsPort_);
  const std::string request = WriteRequest(300, 1000);
  // 7 bytes are the complete Modbus TCP header, so the simulator already knows that 5 more must
  // come and has to keep the fragment with this connection while it handles the unlock on another.
  ASSERT_TRUE(batch.Send(request.substr(0, 7)));  // a request half sent when the unlock comes
  Socket pcs = SendUnlock(std::string(kPassword) + kPcAddress);
  std::string peer;
  Socket target = server_.Accept(5000, &peer);
  EXPECT_TRUE(target.Valid()) << sim_->Output();
  ASSERT_TRUE(batch.Send(request.substr(7)));
  EXPECT_EQ(ToHex(batch.Receive(12, 3000).bytes), ToHex(request));
  Socket second = Socket::Connect(kSimAddress, pcsPort_);
  ASSERT_TRUE(second.Send(WriteRequest(301, 7)));
  EXPECT_EQ(ToHex(second.Receive(12, 3000).bytes), ToHex(WriteRequest(301, 7)));
  // One read over yet another connection sees the writes of both clients, 1000 from the
  // interrupted request and 7 from the later one.
  EXPECT_EQ(ReadBack(pcsPort_, 300, 2), (std::vector<int>{1000, 7}));
  // The HMI's stream must work as usual after the Modbus traffic in between.
  StreamAndCheck(target, 1, RandomBytes(100, 6));
}

}  // namespace
}  // namespace kelvane::test
