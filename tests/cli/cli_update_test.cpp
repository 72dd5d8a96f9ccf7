// kelvane-cli update against simulated PCS whose HMIs join the update server.
#include "../sim/SimPeers.h"
#include "CliRun.h"
#include "platform/SocketError.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  EXPECT_EQ(
      Run({"--json", "update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", firmware, "--join-timeout", "10"}, &out),
      0)
      << out;
  for (int n : {1, 2})
    EXPECT_TRUE(
        sim->WaitForLine(SimLine(n, std::string("hmi: target 1 received 1048576 bytes, sha256 ") + Sha256(data_))))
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
  EXPECT_TRUE(
      sim->WaitForLine(SimLine(1, std::string("hmi: target 1 received 8388608 bytes, sha256 ") + Sha256(data_))))
      << sim->Output();
  // The stalled target was reset, never closed in order.
  EXPECT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
}

// Four targets, one on a slow link (about 6.5 MB/s): the three others have the whole image
// long before it, and it gets the whole image too. Progress follows the slowest target, and
// each event names where every target stands.
TEST_F(CliUpdate, EachTargetTakesTheImageAtThePaceOfItsOwnLink) {
  if (RunningUnderWine())
    GTEST_SKIP() << "Wine's sockets carry less than the slow link's pace: no link is slower than the others";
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

// However the tool ends mid-stream, also killed, which it cannot handle, each target sees
// its connection reset, never an orderly end that would make the part it has look whole.
TEST_F(CliUpdate, KilledMidStreamEveryTargetSeesAReset) {
  // (The simulator runs under Wine too, and reads the reset as the stream's orderly end now and then.)
  if (RunningUnderWine()) GTEST_SKIP() << "Wine's recv returns 0, an orderly end, after a reset";
  auto sim = StartFleet(2, {"--hmi-source", "pcs", "--idle-ms", "5000", "--read-size", "65536", "--read-pause", "20"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", Firmware(64 << 20)});
  for (int n : {1, 2}) ASSERT_TRUE(sim->WaitForLine(SimLine(n, "hmi: target 1 connected"), 10000)) << sim->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well into the stream, which takes about 20 s
  EXPECT_EQ(cli->Stop(5000, StopKind::Kill), kKilledExitCode) << cli->Output();
  for (int n : {1, 2})
    EXPECT_TRUE(sim->WaitForLine(SimLine(n, "hmi: target 1 failed: Connection reset by peer"), 15000)) << sim->Output();
  EXPECT_EQ(sim->Output().find("closed by the tool"), std::string::npos) << sim->Output();
}

// Ctrl-C while the targets are awaited: they are reset (an empty image must not look whole)
// and the exit status says so.
TEST_F(CliUpdate, InterruptWhileWaitingResetsTheTargetsThatJoined) {
  if (!ChildProcess::CanInterrupt()) GTEST_SKIP() << kNoInterrupt;
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--targets", "2", "--firmware", Firmware(4096), "--join-timeout", "20"});
  ASSERT_TRUE(cli->WaitForLine("target 127.0.1.1 joined")) << cli->Output();
  EXPECT_EQ(cli->Stop(10000, StopKind::Interrupt), 130) << cli->Output();
  // One PCS: the simulator's lines carry no address.
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 failed: Connection reset by peer")) << sim->Output();
}

// Ctrl-C during the transfer, with one target that has acknowledged the whole image (and sent
// its word on it) and one on a slow link: the one with the whole image is closed in order and
// reported complete; the other is reset and named as not updated, with what to do.
TEST_F(CliUpdate, InterruptResetsOnlyTheTargetsWithoutTheWholeImage) {
  if (!ChildProcess::CanInterrupt()) GTEST_SKIP() << kNoInterrupt;
  auto sim = StartFleet(
      2, {"--hmi-source", "pcs", "--idle-ms", "300", "--pcs", Pcs(2), "--read-size", "65536", "--read-pause", "50"});
  // The slow one takes about 1.3 MB/s: some 12 s for the image.
  auto cli = Start({"update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", Firmware(16 << 20)});
  ASSERT_TRUE(cli->WaitForLine("transfer to 127.0.1.1: complete, 16777216 bytes", 10000)) << cli->Output();
  ASSERT_TRUE(sim->WaitForLine(SimLine(1, "hmi: target 1 sent status: OK"), 5000)) << sim->Output();
  EXPECT_EQ(cli->Stop(10000, StopKind::Interrupt), 130) << cli->Output();
  EXPECT_TRUE(sim->WaitForLine(SimLine(1, "hmi: target 1 closed by the tool"))) << sim->Output();
  EXPECT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
  EXPECT_FALSE(Contains(sim->Output(), SimLine(2, "hmi: target 1 received 16777216"))) << sim->Output();
  const std::string out = cli->Output();
  EXPECT_FALSE(Contains(out, "transfer to 127.0.1.1: stopped")) << out;
  EXPECT_TRUE(Contains(out, "transfer to 127.0.1.2: stopped after ")) << out;
  EXPECT_TRUE(Contains(out, "Updated (the whole image acknowledged): 127.0.1.1.")) << out;
  EXPECT_TRUE(Contains(out, "Interrupted: not updated: 127.0.1.2. Run the update again for it.")) << out;
}

// The firmware file rewritten in place (same length) once the fast target has it all, while
// the slow one is under way: the slow one fails with the file named and is reset before any
// byte of the new file can reach it; the fast one stays complete. (On Windows no one else can
// write the file meanwhile.)
TEST_F(CliUpdate, AFirmwareRewrittenDuringTheTransferFailsTheTargetsStillInIt) {
  auto sim = StartFleet(
      2, {"--hmi-source", "pcs", "--idle-ms", "300", "--pcs", Pcs(2), "--read-size", "65536", "--read-pause", "50"});
  const std::string firmware = Firmware(8 << 20);
  auto cli = Start({"--json", "update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", firmware});
  ASSERT_TRUE(cli->WaitForLine("\"event\":\"complete\"", 10000)) << cli->Output();
  QFile file(QString::fromStdString(firmware));
#ifdef _WIN32
  // Windows keeps others from writing the file while the tool reads it (it shares it for reading
  // only): the rewrite is refused, and both targets get the image as it was.
  EXPECT_FALSE(file.open(QIODevice::ReadWrite));
  EXPECT_EQ(cli->WaitForExit(30000), 0) << cli->Output();
  for (int n : {1, 2}) EXPECT_TRUE(sim->WaitForLine(Whole(n))) << sim->Output();
#else
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // in place: no truncation
  ASSERT_EQ(file.write(QByteArray::fromStdString(RandomBytes(8 << 20, 8))), 8 << 20);
  file.close();
  EXPECT_EQ(cli->WaitForExit(30000), 1) << cli->Output();
  const auto lines = JsonLines(cli->Output());
  const auto transfers = With(lines, "result", "transfer");
  ASSERT_EQ(transfers.size(), 2u) << cli->Output();
  EXPECT_EQ(transfers[0]["outcome"].toString(), "complete");
  EXPECT_EQ(transfers[1]["outcome"].toString(), "transfer_error");
  EXPECT_EQ(transfers[1]["message"].toString().toStdString(), firmware + " changed while it was being sent");
  EXPECT_TRUE(sim->WaitForLine(SimLine(2, "hmi: target 1 failed: Connection reset by peer"))) << sim->Output();
  EXPECT_FALSE(Contains(sim->Output(), SimLine(2, "hmi: target 1 received 8388608 bytes"))) << sim->Output();
  EXPECT_TRUE(Contains(sim->Output(), Whole(1))) << sim->Output();
#endif
}

// A fast and a slow target: the fast one's complete event and its own line come while the
// slow one is still under way; the slow one's line, which comes more than the report wait
// after the fast one's end, is shown too: each target's wait runs from its own end.
TEST_F(CliUpdate, EachTargetsResultComesWhenItHappens) {
  auto sim = StartFleet(
      2, {"--hmi-source", "pcs", "--idle-ms", "300", "--pcs", Pcs(2), "--read-size", "65536", "--read-pause", "50"});
  std::string out;
  // The slow one takes about 1.3 MB/s: some 6 s for the image.
  EXPECT_EQ(Run({"--json", "update", "--pcs", Pcs(1), "--pcs", Pcs(2), "--firmware", Firmware(8 << 20)}, &out, 60000),
            0)
      << out;
  const auto lines = JsonLines(out);
  const auto at = [&](const char* event, int pcs) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i]["event"].toString() == QLatin1StringView(event) &&
          lines[i]["target"].toString() == QString::fromStdString(Pcs(pcs)))
        return i;
    ADD_FAILURE() << event << " of " << Pcs(pcs) << " missing\n" << out;
    return lines.size();
  };
  EXPECT_LT(at("complete", 1), at("target_line", 1)) << out;
  EXPECT_LT(at("target_line", 1), at("complete", 2)) << out;
  EXPECT_LT(at("complete", 2), at("target_line", 2)) << out;
  EXPECT_EQ(lines[at("target_line", 2)]["text"].toString(), "OK 8388608 bytes") << out;
}

// The run ends as soon as it knows: no unlock message went out (each PCS's cause named), so no
// target can come, whatever the join time. (The run's bound is far below the join time.)
TEST_F(CliUpdate, WithNoUnlockSentTheRunEndsAtOnce) {
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(9), "--pcs", Pcs(10), "--firmware", Firmware(4096), "--join-timeout", "120"},
                &out, 20000),
            3)
      << out;
  for (int n : {9, 10})
    EXPECT_TRUE(Contains(out, "unlock message to PCS " + Pcs(n) + " failed: cannot connect: connection refused"))
        << out;
  EXPECT_FALSE(Contains(out, "waiting for")) << out;
}

// Unlock messages went out but no target came (here a wrong password): the closing lines name
// the likely causes, most likely first.
TEST_F(CliUpdate, TargetsThatNeverComeGetTheLikelyCausesInOrder) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  std::string out;
  EXPECT_EQ(
      Run({"update", "--pcs", Pcs(1), "--firmware", Firmware(4096), "--join-timeout", "2", "--server-ip", "198.18.0.1"},
          &out, 30000, true, {{"KELVANE_UNLOCK_PASSWORD", "XYZ999999"}}),
      7)
      << out;
  EXPECT_TRUE(sim->WaitForLine("unlock: wrong password rejected")) << sim->Output();
  size_t from = out.find("kelvane-cli: 0 of 1 target(s) took part in the transfer (0 joined)");
  for (const char* hint : {"kelvane-cli: likely causes, most likely first:",
                           "kelvane-cli: 1. KELVANE_UNLOCK_PASSWORD is not the password of the PCS",
                           "kelvane-cli: 2. TCP port 6000 of this PC cannot be reached from the PCS's network",
                           "kelvane-cli: 3. --server-ip 198.18.0.1 is not this PC's address on the PCS's network"}) {
    ASSERT_NE(from, std::string::npos) << hint << "\n" << out;
    from = out.find(hint, from);
  }
  EXPECT_NE(from, std::string::npos) << out;
}

// An update server that cannot listen says where and the system's reason, in the tool's own
// words (the dialog's box text is its own).
TEST_F(CliUpdate, AServerThatCannotListenSaysWhereAndWhy) {
  int port = 6000;
  const simtest::Socket taken = simtest::Socket::Listen("198.18.0.1", &port);
  ASSERT_TRUE(taken.Valid());
  // The reason in the system's words: Linux's as written here; Windows' as the system words the
  // code (Wine's words differ from Windows').
  const struct {
    const char* serverIp;
    int error;
    const char* linuxWords;
  } cases[] = {
      {"198.18.0.5", winsock::WSAEADDRNOTAVAIL, "Cannot assign requested address"},
      {"198.18.0.1", winsock::WSAEADDRINUSE, "Address already in use"},
  };
  const std::string firmware = Firmware(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverIp);
#ifdef _WIN32
    const std::string words = winsock::ErrorText(c.error).toStdString();
#else
    const std::string words = c.linuxWords;
#endif
    std::string out;
    EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--firmware", firmware, "--server-ip", c.serverIp}, &out), 1) << out;
    EXPECT_TRUE(Contains(out, std::string("kelvane-cli: cannot listen on ") + c.serverIp + ":6000: " + words)) << out;
    EXPECT_FALSE(Contains(out, "unlock message")) << out;
  }
}

// The password is read from the environment only, and shown nowhere: not in the process
// list, not in the trace, not in the session log. One PCS and two targets asked for: the
// tool waits for the second (long enough to look at it) and ends with the code for too few.
TEST_F(CliUpdate, PasswordInNeitherProcessListTraceNorSessionLog) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  auto cli = Start(
      {"--trace", "update", "--pcs", Pcs(1), "--targets", "2", "--firmware", Firmware(4096), "--join-timeout", "2"});
  ASSERT_TRUE(cli->WaitForLine("target 127.0.1.1 joined")) << cli->Output();
#ifndef _WIN32  // the process list as Linux shows it; Windows' shows the command line it was given
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(cli->Pid()));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  const QByteArray arguments = cmdline.readAll();
  EXPECT_TRUE(arguments.contains("--trace"));
  EXPECT_FALSE(arguments.contains(kPassword));
#endif
  EXPECT_EQ(cli->WaitForExit(10000), 7) << cli->Output();

  EXPECT_TRUE(sim->WaitForLine("unlock: password accepted")) << sim->Output();
  EXPECT_EQ(cli->Output().find(kPassword), std::string::npos) << cli->Output();
  const QByteArray log = SessionLog();
  EXPECT_TRUE(log.contains("unlock message sent to PCS 127.0.1.1")) << log.toStdString();
  EXPECT_FALSE(log.contains(kPassword));
}

// --server-ip is the address listened on and the one the unlock message carries.
TEST_F(CliUpdate, ServerAddressGivenIsCarriedInTheUnlockMessage) {
  auto sim = StartFleet(1, {"--idle-ms", "300"});
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--firmware", Firmware(4096), "--server-ip", "127.0.0.1"}, &out), 0)
      << out << sim->Output();
  EXPECT_TRUE(sim->WaitForLine("unlock: password accepted, PC address 127.0.0.1 (")) << sim->Output();
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 received 4096 bytes, sha256 " + Sha256(data_))) << sim->Output();
  EXPECT_TRUE(Contains(out, "update server listening on 127.0.0.1:6000")) << out;
}

}  // namespace
}  // namespace kelvane::test::cli
