// kelvane-cli update against simulated PCS whose HMIs join the update server.
#include "CliRun.h"
#include "../sim/SimPeers.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelvane::test::cli {
namespace {

using simtest::RandomBytes;
using simtest::Sha256;

class CliUpdate : public CliTest {
protected:
  std::string Firmware(size_t size) {
    data_ = RandomBytes(size, 7);
    return WriteFile("fw.bin", QByteArray::fromStdString(data_));
  }
  // The simulator's line of PCS `n` saying that its target has the whole image.
  std::string Whole(int n) const {
    return SimLine(n, "hmi: target 1 received " + std::to_string(data_.size()) + " bytes, sha256 " + Sha256(data_));
  }
  std::string data_;
};

// When the simulator printed `line` ("HH:MM:SS.mmm ..."), in milliseconds of the day.
long long MillisecondsOf(const std::string& line) {
  int h = 0, m = 0, s = 0, ms = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms), 4) << line;
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

std::vector<std::string> FourPcs(const std::string& firmware) {
  return {"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--pcs", Pcs(3), "--pcs", Pcs(4), "--firmware", firmware};
}

TEST_F(CliUpdate, TwoPcsWhoseHmisJoinGetTheWholeImage) {
  auto sim = StartFleet(2, {"--hmi-source", "pcs", "--idle-ms", "300"});
  const std::string firmware = Firmware(1 << 20);
  std::string out;
  EXPECT_EQ(Run({"--json", "update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", firmware, "--join-timeout", "10"},
                &out),
            0)
      << out;
  for (int n : {1, 2})
    EXPECT_TRUE(sim->WaitForLine(SimLine(n, std::string("hmi: target 1 received 1048576 bytes, sha256 ") + Sha256(data_))))
        << sim->Output();

  const auto lines = JsonLines(out);
  const auto firmwareEvent = With(lines, "event", "firmware");
  ASSERT_EQ(firmwareEvent.size(), 1u) << out;
  EXPECT_EQ(firmwareEvent[0]["sha256"].toString().toStdString(), Sha256(data_));
  EXPECT_EQ(firmwareEvent[0]["bytes"].toInt(), 1 << 20);
  EXPECT_EQ(With(lines, "event", "joined").size(), 2u) << out;
  // The size and fingerprint come before the first byte goes out.
  EXPECT_LT(out.find("\"firmware\""), out.find("\"progress\"")) << out;
  const auto transfers = With(lines, "result", "transfer");
  ASSERT_EQ(transfers.size(), 2u) << out;
  for (const QJsonObject& t : transfers) {
    EXPECT_EQ(t["outcome"].toString(), "complete");
    EXPECT_EQ(t["bytes"].toInt(), 1 << 20);
  }
  EXPECT_EQ(With(lines, "result", "unlock").size(), 2u);
  EXPECT_EQ(With(lines, "event", "target_line").size(), 2u) << out;

  const QByteArray log = SessionLog();
  for (const char* line : {"update server listening on 198.18.0.1:6000", "unlock message sent to PCS 127.0.1.2",
                           "target 127.0.1.1 joined", "transfer to 127.0.1.2: complete, 1048576 bytes"})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
  EXPECT_TRUE(log.contains(QByteArray("SHA-256 ") + QByteArray::fromStdString(Sha256(data_)))) << log.toStdString();
}

// The unlock connection goes to the port given; on 502 nothing listens.
TEST_F(CliUpdate, UnlockGoesToThePortGiven) {
  auto sim = StartFleet(1, {"--port", "1502", "--hmi-source", "pcs", "--idle-ms", "300"});
  const std::string firmware = Firmware(64 << 10);
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--port", "1502", "--firmware", firmware, "--join-timeout", "10"}, &out), 0)
      << out;
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 received 65536 bytes")) << sim->Output();
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--firmware", firmware, "--join-timeout", "1"}, &out), 3) << out;
  EXPECT_NE(out.find("PCS 127.0.1.1 failed: cannot connect: connection refused"), std::string::npos) << out;
}

TEST_F(CliUpdate, StalledTargetIsLostWhileTheOtherCompletes) {
  // The healthy target waits out the stall limit before it takes a pause for the end of the image.
  auto sim = StartFleet(2, {"--hmi-source", "pcs", "--idle-ms", "3000", "--pcs", Pcs(2), "--stall-after", "8192"});
  const std::string firmware = Firmware(8 << 20);
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", firmware}, &out, 30000, true,
                {{"KELVANE_STALL_LIMIT_MS", "1000"}}),
            6)
      << out;
  EXPECT_NE(out.find("transfer to 127.0.1.1: complete, 8388608 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("transfer to 127.0.1.2: lost after "), std::string::npos) << out;
  EXPECT_TRUE(sim->WaitForLine(SimLine(1, std::string("hmi: target 1 received 8388608 bytes, sha256 ") + Sha256(data_))))
      << sim->Output();
  // The stalled target was reset, never closed in order.
  EXPECT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
}

// Four targets, one on a slow link (about 6.5 MB/s): the three others have the whole image
// long before it, and it gets the whole image too. Progress follows the slowest target, and
// each event names where every target stands.
TEST_F(CliUpdate, EachTargetTakesTheImageAtThePaceOfItsOwnLink) {
  auto sim = StartFleet(
      4, {"--hmi-source", "pcs", "--idle-ms", "300", "--pcs", Pcs(4), "--read-size", "65536", "--read-pause", "10"});
  std::vector<std::string> args = FourPcs(Firmware(32 << 20));
  args.insert(args.begin(), "--json");
  std::string out;
  EXPECT_EQ(Run(args, &out, 60000), 0) << out;
  long long start = 0;  // the last join, after which the transfer begins
  for (int n = 1; n <= 4; ++n) {
    const auto joined = sim->WaitForLine(SimLine(n, "hmi: target 1 connected"), 1000);
    ASSERT_TRUE(joined) << sim->Output();
    start = std::max(start, MillisecondsOf(*joined));
  }
  std::vector<long long> took;
  for (int n = 1; n <= 4; ++n) {
    const auto whole = sim->WaitForLine(Whole(n), 10000);
    ASSERT_TRUE(whole) << sim->Output();
    took.push_back(MillisecondsOf(*whole) - start);
  }
  // Had each chunk to reach every target before the next one went, the fast three would end
  // only when the slow one's buffers could take the rest: well past half its time.
  for (int n = 0; n < 3; ++n) EXPECT_LT(2 * took[static_cast<size_t>(n)], took[3]) << sim->Output();

  // Each step: the slowest target's position, then one event a target with its own.
  const auto progress = With(JsonLines(out), "event", "progress");
  bool slowBehind = false;  // a step at which the three had every byte and the slow one not
  for (size_t i = 0; i < progress.size(); i += 5) {
    ASSERT_LE(i + 5, progress.size()) << out;
    ASSERT_FALSE(progress[i].contains("target")) << out;
    int slowest = INT_MAX, whole = 0;
    bool slowOneBehind = false;
    for (size_t k = i + 1; k < i + 5; ++k) {
      const int bytes = progress[k]["bytes"].toInt();
      slowest = std::min(slowest, bytes);
      whole += bytes == 32 << 20;
      if (progress[k]["target"].toString() == QString::fromStdString(Pcs(4))) slowOneBehind = bytes < 32 << 20;
    }
    EXPECT_EQ(progress[i]["bytes"].toInt(), slowest) << out;
    slowBehind = slowBehind || (whole == 3 && slowOneBehind);
  }
  EXPECT_TRUE(slowBehind) << out;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[progress.size() - 5]["bytes"].toInt(), 32 << 20);
}

// One target never reads: the three others have the whole image before the stall limit runs
// out; then the silent one is lost, with a reset.
TEST_F(CliUpdate, ASilentTargetHoldsUpNoOther) {
  auto sim = StartFleet(4, {"--hmi-source", "pcs", "--idle-ms", "300", "--pcs", Pcs(2), "--stall-after", "0"});
  auto cli = Start(FourPcs(Firmware(16 << 20)), true, {{"KELVANE_STALL_LIMIT_MS", "5000"}});
  for (int n : {1, 3, 4}) ASSERT_TRUE(sim->WaitForLine(Whole(n), 15000)) << sim->Output() << cli->Output();
  EXPECT_EQ(cli->Output().find("lost after"), std::string::npos) << cli->Output();
  EXPECT_EQ(cli->WaitForExit(20000), 6) << cli->Output();
  EXPECT_NE(cli->Output().find("transfer to 127.0.1.2: lost after "), std::string::npos) << cli->Output();
  for (int n : {1, 3, 4})
    EXPECT_NE(cli->Output().find("transfer to " + Pcs(n) + ": complete, 16777216 bytes"), std::string::npos)
        << cli->Output();
  EXPECT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
}

// However the tool ends mid-stream, also by SIGKILL, which it cannot handle, each target sees
// its connection reset, never an orderly end that would make the part it has look whole.
TEST_F(CliUpdate, KilledMidStreamEveryTargetSeesAReset) {
  auto sim = StartFleet(2, {"--hmi-source", "pcs", "--idle-ms", "5000", "--read-size", "65536", "--read-pause", "20"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", Firmware(64 << 20)});
  for (int n : {1, 2}) ASSERT_TRUE(sim->WaitForLine(SimLine(n, "hmi: target 1 connected"), 10000)) << sim->Output();
  ::usleep(1500 * 1000);  // well into the stream, which takes about 20 s
  EXPECT_EQ(cli->Stop(5000, SIGKILL), 128 + SIGKILL) << cli->Output();
  for (int n : {1, 2})
    EXPECT_TRUE(sim->WaitForLine(SimLine(n, "hmi: target 1 failed: Connection reset by peer"), 15000)) << sim->Output();
  EXPECT_EQ(sim->Output().find("closed by the tool"), std::string::npos) << sim->Output();
}

// Ctrl-C while the targets are awaited: they are reset (an empty image must not look whole)
// and the exit status says so.
TEST_F(CliUpdate, InterruptWhileWaitingResetsTheTargetsThatJoined) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--targets", "2", "--firmware", Firmware(4096), "--join-timeout", "20"});
  ASSERT_TRUE(cli->WaitForLine("target 127.0.1.1 joined")) << cli->Output();
  EXPECT_EQ(cli->Stop(10000, SIGINT), 130) << cli->Output();
  // One PCS: the simulator's lines carry no address.
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 failed: Connection reset by peer")) << sim->Output();
}

// Ctrl-C during the transfer: the chunk under way ends (here held by a stalled target until
// the stall limit), then the healthy target is reset, so that it never takes its cut-short
// image for a whole one.
TEST_F(CliUpdate, InterruptDuringTheTransferResetsEveryTarget) {
  auto sim = StartFleet(2, {"--hmi-source", "pcs", "--idle-ms", "5000", "--pcs", Pcs(2), "--stall-after", "8192"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", Firmware(32 << 20)}, true,
                   {{"KELVANE_STALL_LIMIT_MS", "2000"}});
  ASSERT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 stops reading after 8192 bytes"), 10000)) << sim->Output();
  EXPECT_EQ(cli->Stop(15000, SIGINT), 130) << cli->Output();
  EXPECT_TRUE(sim->WaitForLine(SimLine(1, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
  EXPECT_EQ(sim->Output().find("sent status: OK"), std::string::npos) << sim->Output();
  EXPECT_NE(cli->Output().find("transfer to 127.0.1.1: stopped after "), std::string::npos) << cli->Output();
}

// The password is read from the environment only, and shown nowhere: not in the process
// list, not in the trace, not in the session log. One PCS and two targets asked for: the
// tool waits for the second (long enough to look at it) and ends with the code for too few.
TEST_F(CliUpdate, PasswordInNeitherProcessListTraceNorSessionLog) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  auto cli = Start({"--trace", "update", "--pcs", Pcs(1), "--targets", "2", "--firmware", Firmware(4096),
                    "--join-timeout", "2"});
  ASSERT_TRUE(cli->WaitForLine("target 127.0.1.1 joined")) << cli->Output();
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(cli->Pid()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QByteArray arguments = cmdline.readAll();
  EXPECT_TRUE(arguments.contains("--trace"));
  EXPECT_FALSE(arguments.contains(kPassword));
  EXPECT_EQ(cli->WaitForExit(10000), 7) << cli->Output();

  EXPECT_TRUE(sim->WaitForLine("unlock: password accepted")) << sim->Output();
  EXPECT_EQ(cli->Output().find(kPassword), std::string::npos) << cli->Output();
  const QByteArray log = SessionLog();
  EXPECT_TRUE(log.contains("unlock message sent to PCS 127.0.1.1")) << log.toStdString();
  EXPECT_FALSE(log.contains(kPassword));
}

}  // namespace
}  // namespace kelvane::test::cli
