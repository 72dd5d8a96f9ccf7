// kelvane-cli update against simulated PCS whose HMIs join the update server.
#include "CliRun.h"
#include "../sim/SimPeers.h"

#include <QFile>

#include <csignal>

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
  std::string data_;
};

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
