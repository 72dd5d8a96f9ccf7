// kelvane-sim playing several PCS in one process: each one its own registers, refusals,
// faults and HMI, driven through raw sockets in the test namespace.
#include "SimPeers.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvane::test {
namespace {

using namespace simtest;

constexpr const char* kPassword = "KLV204815";

// The PCS at 127.0.1.<n>.
std::string PcsAddress(int n) { return "127.0.1." + std::to_string(n); }

// Starts the simulator and waits until `count` PCS listen; *ports receives each one's port by
// its address.
std::unique_ptr<SimProcess> StartFleet(const std::vector<std::string>& args, size_t count,
                                       std::map<std::string, int>* ports) {
  auto sim = std::make_unique<SimProcess>(KELVANE_SIM_PATH, args,
                                          SimProcess::Environment{{"KELVANE_UNLOCK_PASSWORD", kPassword}});
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<std::string> line = sim->WaitForLine("sim: PCS listening on ", 5000, at, &at);
    if (!line) break;
    ++at;
    const size_t from = line->find(" on ") + 4;
    const size_t colon = line->rfind(':');
    (*ports)[line->substr(from, colon - from)] = std::atoi(line->c_str() + colon + 1);
  }
  EXPECT_EQ(ports->size(), count) << sim->Output();
  return sim;
}

// ---------------------------------------------------------------------------------------
// Registers, refusals and faults of each PCS

struct FleetWrite {
  int pcs;  // n of 127.0.1.<n>
  int reg;
  int value;
  int refusal = 0;  // 0: echoed; 0x02, 0x03, 0xF0: the PCS's refusal; 0x100 + n: exception n; -1: no reply
};

struct FleetCase {
  const char* name;
  std::vector<std::string> args;  // after three PCS at 127.0.1.1..3 on free ports
  std::vector<FleetWrite> writes;
  bool readsRefused = false;  // a PCS not in remote mode refuses the reads too
};
void PrintTo(const FleetCase& c, std::ostream* os) { *os << c.name; }

class SimFleetSettings : public testing::TestWithParam<FleetCase> {};

TEST_P(SimFleetSettings, ApplyToTheirOwnPcsOnly) {
  const FleetCase& c = GetParam();
  std::vector<std::string> args = {"--listen", PcsAddress(1), "--pcs-count", "3", "--port", "0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::map<std::string, int> ports;
  auto sim = StartFleet(args, 3, &ports);
  ASSERT_EQ(ports.size(), 3u);

  std::map<int, Socket> links;
  std::map<std::pair<int, int>, int> held;  // (pcs, register) -> value it must hold
  for (const FleetWrite& w : c.writes) {
    const std::string address = PcsAddress(w.pcs);
    if (!links.count(w.pcs)) links[w.pcs] = Socket::Connect(address, ports[address]);
    Socket& link = links[w.pcs];
    const std::string request = WriteRequest(w.reg, w.value);
    ASSERT_TRUE(link.Send(request)) << address;
    std::string expected = request;
    if (w.refusal == -1) {
      expected.clear();
    } else if (w.refusal > 0xFF) {
      expected = Hex("0000 0000 0003 01 86 00");
      expected[8] = static_cast<char>(w.refusal - 0x100);
    } else if (w.refusal > 0) {
      expected = WriteRequest(w.reg, w.value ^ 0xFFFF);
      expected[2] = static_cast<char>(w.refusal);
    }
    const Socket::Received r = link.Receive(expected.empty() ? 1 : expected.size(), expected.empty() ? 500 : 3000);
    EXPECT_EQ(ToHex(r.bytes), ToHex(expected)) << "register " << w.reg << " on " << address;
    if (w.refusal == 0) held[{w.pcs, w.reg}] = w.value;
    EXPECT_TRUE(sim->WaitForLine("[" + address + "] modbus: write register " + std::to_string(w.reg) + " = " +
                                 std::to_string(w.value)))
        << sim->Output();
  }
  // Every register written anywhere, read on every PCS: a PCS holds only its own writes.
  for (const FleetWrite& w : c.readsRefused ? std::vector<FleetWrite>{} : c.writes) {
    for (int pcs = 1; pcs <= 3; ++pcs) {
      const auto value = held.find({pcs, w.reg});
      const std::string address = PcsAddress(pcs);
      EXPECT_EQ(ReadBack(address, ports[address], w.reg, 1), std::vector<int>{value == held.end() ? 0 : value->second})
          << "register " << w.reg << " on " << address;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFleetSettings,
    testing::Values(FleetCase{"RefusalOnOnePcs",
                              {"--pcs", "127.0.1.2", "--refuse", "4101"},
                              {{1, 4101, 7}, {2, 4100, 1}, {2, 4101, 7, 0x02}, {2, 4102, 3}, {3, 4101, 8}}},
                    FleetCase{"OwnRangeAddsToTheCommonOnes",
                              {"--range", "300=0:10", "--pcs", "127.0.1.2", "--range", "301=0:10"},
                              {{1, 300, 20, 0x03}, {1, 301, 20}, {2, 300, 20, 0x03}, {2, 301, 20, 0x03}, {3, 301, 21}}},
                    FleetCase{"OwnRegistersReplaceTheCommonOnes",
                              {"--registers", "1-10", "--pcs", "127.0.1.3", "--registers", "20"},
                              {{1, 5, 1}, {1, 20, 1, 0x02}, {3, 5, 1, 0x02}, {3, 20, 2}}},
                    FleetCase{"ExceptionsOnOnePcs",
                              {"--not-remote", "--pcs", "127.0.1.1", "--exceptions"},
                              {{1, 300, 1, 0x104}, {2, 300, 1, 0xF0}, {3, 300, 1, 0xF0}},
                              true},
                    // With one count over all PCS, the write to the second PCS would go unanswered.
                    FleetCase{"FaultsCountedPerPcs",
                              {"--no-reply", "--fault-from", "2"},
                              {{1, 300, 1}, {2, 300, 2}, {3, 300, 3}, {1, 301, 4, -1}}},
                    FleetCase{"OwnFaultStart",
                              {"--no-reply", "--fault-from", "2", "--pcs", "127.0.1.2", "--fault-from", "1"},
                              {{1, 300, 1}, {2, 300, 2, -1}, {3, 300, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The HMI of each PCS

// Two PCS whose HMIs connect from their own addresses to the update server, played by a
// listener of the test at the PC's address.
class SimFleetHmi : public testing::Test {
protected:
  void Start(std::vector<std::string> args) {
    server_ = Socket::Listen(kPcAddress, &serverPort_);
    ASSERT_TRUE(server_.Valid());
    std::vector<std::string> all = {
        "--listen",  PcsAddress(1),  "--pcs-count", "2",          "--port",
        "0",         "--hmi-source", "pcs",         "--hmi-port", std::to_string(serverPort_),
        "--idle-ms", "300"};
    all.insert(all.end(), args.begin(), args.end());
    sim_ = StartFleet(all, 2, &ports_);
  }

  // Unlocks PCS n and takes its HMI's connection, which must come from the PCS's address.
  Socket Join(int n) {
    const std::string address = PcsAddress(n);
    Socket pcs = Socket::Connect(address, ports_[address]);
    EXPECT_TRUE(pcs.Send(std::string(kPassword) + kPcAddress));
    std::string peer;
    Socket target = server_.Accept(5000, &peer);
    EXPECT_TRUE(target.Valid()) << sim_->Output();
    EXPECT_EQ(peer, address);
    EXPECT_TRUE(sim_->WaitForLine("[" + address + "] hmi: target 1 connected")) << sim_->Output();
    return target;
  }

  // The status text that PCS n's target sends once `data` has come, and its report line.
  void ExpectReport(Socket& target, int n, const std::string& data) {
    const std::string status = "OK " + std::to_string(data.size()) + " bytes";
    EXPECT_EQ(target.Receive(status.size(), 5000).bytes, status) << "PCS " << n;
    EXPECT_TRUE(sim_->WaitForLine("[" + PcsAddress(n) + "] hmi: target 1 received " + std::to_string(data.size()) +
                                  " bytes, sha256 " + Sha256(data)))
        << sim_->Output();
  }

  Socket server_;
  int serverPort_ = 0;
  std::map<std::string, int> ports_;
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimFleetHmi, EachPcsHmiJoinsFromItsAddressAndReportsItsOwnStream) {
  Start({});
  Socket first = Join(1);
  Socket second = Join(2);
  const std::string one = RandomBytes(20000, 1), two = RandomBytes(12345, 2);
  ASSERT_TRUE(first.Send(one));
  ASSERT_TRUE(second.Send(two));
  ExpectReport(first, 1, one);
  ExpectReport(second, 2, two);
}

// A PCS whose target stops reading keeps its connection open without a word, while the
// other PCS's target takes its whole stream; a reset from the tool ends it.
class SimFleetStall : public SimFleetHmi, public testing::WithParamInterface<int> {};

TEST_P(SimFleetStall, StallsOnlyItsOwnTarget) {
  const int stallAfter = GetParam();
  Start({"--pcs", PcsAddress(2), "--stall-after", std::to_string(stallAfter)});
  Socket healthy = Join(1);
  Socket stalled = Join(2);
  const std::string stall =
      "[" + PcsAddress(2) + "] hmi: target 1 stops reading after " + std::to_string(stallAfter) + " bytes (fault)";

  // A reader takes 64 MiB on this link within a second; the stalled target only fills the
  // network's buffers.
  const std::string block = RandomBytes(1 << 20, 3);
  size_t written = 0;
  while (written < (size_t{64} << 20)) {
    const size_t n = stalled.SendWhatFits(block, 1000);
    if (n == 0) break;
    written += n;
  }
  EXPECT_LT(written, size_t{64} << 20);
  EXPECT_TRUE(sim_->WaitForLine(stall)) << sim_->Output();

  const std::string data = RandomBytes(300000, 4);
  ASSERT_TRUE(healthy.Send(data));
  ExpectReport(healthy, 1, data);
  const Socket::Received quiet = stalled.Receive(1, 300);
  EXPECT_EQ(quiet.bytes, "");
  EXPECT_FALSE(quiet.closed);
  EXPECT_EQ(sim_->Output().find("[" + PcsAddress(2) + "] hmi: target 1 received"), std::string::npos) << sim_->Output();

  stalled.Reset();
  EXPECT_TRUE(sim_->WaitForLine("[" + PcsAddress(2) + "] hmi: target 1 failed: Connection reset by peer"))
      << sim_->Output();
}

INSTANTIATE_TEST_SUITE_P(After, SimFleetStall, testing::Values(0, 8192),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// ---------------------------------------------------------------------------------------
// Fifty PCS on addresses of the test network, all reached at once. The addresses are added by
// a Linux script of the simulator's (it needs `ip` in the namespace), which only the Linux
// build names.

#ifdef KELVANE_ADD_TEST_ADDRESSES
TEST(SimFleet, FiftyPcsOnTestAddressesAnswerAtOnce) {
  ASSERT_EQ(std::system("bash " KELVANE_ADD_TEST_ADDRESSES " 50"), 0);
  constexpr int kCount = 50;
  std::map<std::string, int> ports;
  auto sim = StartFleet({"--listen", "198.18.1.1", "--pcs-count", std::to_string(kCount)}, kCount, &ports);
  ASSERT_EQ(ports.size(), size_t{kCount});
  auto address = [](int i) { return "198.18.1." + std::to_string(i + 1); };
  EXPECT_EQ(ports[address(kCount - 1)], 502);

  std::vector<Socket> links;
  for (int i = 0; i < kCount; ++i) {
    links.push_back(Socket::Connect(address(i), 502));
    ASSERT_TRUE(links.back().Valid()) << address(i);
  }
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(links[i].Send(WriteRequest(4100, 1000 + i)));
  for (int i = 0; i < kCount; ++i)
    EXPECT_EQ(ToHex(links[i].Receive(12, 3000).bytes), ToHex(WriteRequest(4100, 1000 + i))) << address(i);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(ReadBack(address(i), 502, 4100, 1), std::vector<int>{1000 + i});
}
#endif

}  // namespace
}  // namespace kelvane::test
