// kelvane-cli update under faults, against kelvane-sim: every way a run ends leaves no target
// with a cut-short image taken for a whole one, exit 0 only when every target asked for got
// every byte, only regular files are read, and the terminal shows peer and file text as text.
// (The pure text functions behind the last have tables of their own in cli_text_test.)
#include "../sim/SimPeers.h"
#include "CliRun.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace kelvane::test::cli {
namespace {

using simtest::RandomBytes;
using simtest::Sha256;
using Clock = std::chrono::steady_clock;

// A target of the update server played by the test: connects from the device address and
// reads the stream, slowly (`slowChunk` bytes every 10 ms) until told to hurry, and tells
// whether the stream ended with an orderly close or a reset.
class TestTarget {
public:
  enum class End { Open, Closed, Reset };

  explicit TestTarget(std::size_t slowChunk = 0) : m_slowChunk(slowChunk) {
    m_fd = ConnectTcp(kPcAddress, 6000, std::chrono::seconds(10), kDeviceAddress);
  }
  ~TestTarget() {
    m_quit = true;
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Connected() const { return m_fd >= 0; }

  // Starts reading the stream; after `total` bytes, sends `status` (when not empty).
  void Read(std::size_t total = 0, std::string status = {}) {
    m_reader = std::thread([this, total, status] { ReadLoop(total, status); });
  }
  void Hurry() { m_slowChunk = 0; }
  std::size_t Received() const { return m_received; }
  bool Send(const std::string& text) const {
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Ends its side of the connection and waits (at most timeoutMs) until the tool has closed
  // the other: then the tool has seen it leave.
  bool LeaveAndWait(int timeoutMs) {
    ::shutdown(m_fd, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (Clock::now() < deadline) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }
  // How the stream ended, waiting at most timeoutMs for its end.
  End WaitEnd(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_end == End::Open && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_end;
  }

private:
  void ReadLoop(std::size_t total, const std::string& status) {
    std::vector<char> buffer(256 * 1024);
    bool told = false;
    while (!m_quit) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const std::size_t chunk = m_slowChunk;
      const ssize_t n = ::recv(m_fd, buffer.data(), chunk ? std::min(chunk, buffer.size()) : buffer.size(), 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        m_end = n == 0 ? End::Closed : End::Reset;
        return;
      }
      m_received += static_cast<std::size_t>(n);
      if (!told && total > 0 && m_received >= total && !status.empty()) told = Send(status);
      if (chunk) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::atomic<std::size_t> m_slowChunk;
  std::atomic<std::size_t> m_received{0};
  std::atomic<End> m_end{End::Open};
  std::atomic<bool> m_quit{false};
  int m_fd = -1;
  std::thread m_reader;
};

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class CliFaults : public CliTest {
protected:
  std::string Firmware(std::size_t size, const std::string& name = "fw.bin") {
    data_ = RandomBytes(size, 11);
    return WriteFile(name, QByteArray::fromStdString(data_));
  }
  void EndMidStream(int signal, int exit);
  std::string data_;
};

// However the run ends mid-stream, the targets learn it from a reset, never from the end of
// the stream: one target played by the simulator on a slow link, one by the test that reads
// slowly, so that the stream to each is surely under way when the run is ended (each target
// takes the file at its own pace: a fast one would have it all before the end comes).
// `signal` is sent to kelvane-cli; 0: its standard output is a pipe into `head -n 1` whose
// reader goes mid-stream.
void CliFaults::EndMidStream(int signal, int exit) {
  const std::string firmware = Firmware(64 << 20);
  auto sim = StartFleet(1, {"--hmi-source", "pcs", "--idle-ms", "20000", "--read-size", "16384", "--read-pause", "50"});
  const std::vector<std::string> args = {"update", "--pcs", Pcs(1), "--targets", "2", "--firmware", firmware};
  const std::string mark = Path("head-done");
  std::unique_ptr<SimProcess> run;
  if (signal == 0) {
    // head takes the first line and ends; the pipe's reader goes when the test says so.
    std::vector<std::string> piped = {"-c",
                                      "\"$@\" | { head -n 1; while [ ! -e '" + mark +
                                          "' ]; do sleep 0.02; done; }; echo \"cli exit ${PIPESTATUS[0]}\"",
                                      "bash", KELVANE_CLI_PATH};
    piped.insert(piped.end(), args.begin(), args.end());
    run = std::make_unique<SimProcess>("/bin/bash", piped, CliEnvironment());
  } else {
    std::vector<std::string> json = {"--json"};
    json.insert(json.end(), args.begin(), args.end());
    run = Start(json);
  }
  ASSERT_TRUE(sim->WaitForLine("hmi: target 1 connected", 10000)) << sim->Output();
  TestTarget slow(16 * 1024);
  ASSERT_TRUE(slow.Connected());
  slow.Read();
  ASSERT_TRUE(WaitUntil([&] { return slow.Received() >= (512u << 10); }, 20000)) << run->Output();

  std::optional<int> code;
  if (signal == 0) {
    QFile(QString::fromStdString(mark)).open(QIODevice::WriteOnly);
    code = run->WaitForExit(10000);
    EXPECT_TRUE(run->WaitForLine("cli exit " + std::to_string(exit), 1000)) << run->Output();
  } else {
    if (signal == SIGKILL) {
      code = run->Stop(10000, StopKind::Kill);
    } else {
      ::kill(static_cast<pid_t>(run->Pid()), signal);
      code = run->WaitForExit(10000);
    }
    EXPECT_EQ(code, exit) << run->Output();
  }
  ASSERT_TRUE(code.has_value()) << run->Output();
  slow.Hurry();
  EXPECT_EQ(slow.WaitEnd(10000), TestTarget::End::Reset) << slow.Received() << " bytes";
  EXPECT_LT(slow.Received(), data_.size());
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 failed: Connection reset by peer", 5000)) << sim->Output();
  EXPECT_FALSE(Contains(sim->Output(), "closed by the tool")) << sim->Output();
  EXPECT_FALSE(Contains(sim->Output(), "sent status")) << sim->Output();
  if (exit != 130) return;  // a killed program says nothing more
  if (signal != 0) {
    const auto summary = With(JsonLines(run->Output()), "type", "summary");
    ASSERT_EQ(summary.size(), 1u) << run->Output();
    EXPECT_EQ(summary[0]["exit"].toInt(), 130);
  }
  EXPECT_TRUE(SessionLog().contains("transfer to 198.18.0.2: stopped after ")) << SessionLog().toStdString();
}

TEST_F(CliFaults, HangUpQuitOrAClosedOutputMidStreamResetEveryTarget) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}, {"| head -n 1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndMidStream(c.signal, 130);
  }
}

// A killed program cannot act: the zero linger time that every target's socket has from the
// first byte until delivery makes the system reset them.
TEST_F(CliFaults, KillMidStreamResetsEveryTarget) { EndMidStream(SIGKILL, kKilledExitCode); }

// Exit 0 needs every target asked for when the stream starts: one that joined and left, or
// joined twice, does not stand in for a missing one. The simulator is held (SIGSTOP) until
// the test's target has come and gone, so that its own target joins only afterwards.
TEST_F(CliFaults, TargetsCountWhenTheStreamStartsNotWhenTheyJoin) {
  struct Case {
    const char* name;
    int pcs;      // simulated PCS; the second one's target never comes
    int targets;  // --targets, 0: one per PCS
    bool rejoin;  // the test's target comes back and stays for the stream
    const char* message;
  };
  const Case cases[] = {
      {"joined and left", 1, 2, false, "1 of 2 target(s) took part in the transfer (2 joined)"},
      {"left and came back", 1, 3, true, "2 of 3 target(s) took part in the transfer (3 joined)"},
      {"second PCS's target never came", 2, 0, false, "1 of 2 target(s) took part in the transfer (2 joined)"},
  };
  const std::string firmware = Firmware(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> simArgs = {"--hmi-source", "pcs", "--idle-ms", "300"};
    if (c.pcs == 2) simArgs.insert(simArgs.end(), {"--pcs", Pcs(2), "--hmi-port", "6001"});
    auto sim = StartFleet(c.pcs, simArgs);
    ::kill(static_cast<pid_t>(sim->Pid()), SIGSTOP);
    std::vector<std::string> args = {"update", "--firmware", firmware, "--join-timeout", "3"};
    for (int n = 1; n <= c.pcs; ++n) args.insert(args.end(), {"--pcs", Pcs(n)});
    if (c.targets > 0) args.insert(args.end(), {"--targets", std::to_string(c.targets)});
    auto cli = Start(args);
    EXPECT_TRUE(cli->WaitForLine("waiting for ", 10000)) << cli->Output();
    {
      TestTarget leaving;
      ASSERT_TRUE(leaving.Connected());
      EXPECT_TRUE(cli->WaitForLine("target 198.18.0.2 joined")) << cli->Output();
      EXPECT_TRUE(leaving.LeaveAndWait(5000));
    }
    std::optional<TestTarget> back;
    if (c.rejoin) {
      back.emplace();
      back->Read();
    }
    ::kill(static_cast<pid_t>(sim->Pid()), SIGCONT);
    EXPECT_EQ(cli->WaitForExit(20000), 7) << cli->Output();
    EXPECT_TRUE(Contains(cli->Output(), c.message)) << cli->Output();
    EXPECT_TRUE(
        sim->WaitForLine(std::string(c.pcs == 2 ? SimLine(1, "") : "") + "hmi: target 1 received 1048576 bytes"))
        << sim->Output();
  }
}

// Nothing is unlocked for a file that cannot be a firmware image, and the refusal comes at
// once: a 0-byte file, a device that never ends, a FIFO without a writer, a folder.
TEST_F(CliFaults, FirmwareThatIsEmptyOrNotARegularFileIsRefusedBeforeAnyUnlock) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {WriteFile("empty.bin", QByteArray()), "empty.bin is empty (0 bytes); no PCS was unlocked"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {fifo, "fifo is not a regular file"},
      {Path("state"), "is a folder, not a file"},
  };
  QDir().mkpath(QString::fromStdString(Path("state")));
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto started = Clock::now();
    auto cli = Start({"update", "--pcs", Pcs(1), "--firmware", c.file});
    const std::optional<int> code = cli->WaitForExit(1000);
    EXPECT_EQ(code, 1) << "after " << std::chrono::duration<double>(Clock::now() - started).count() << " s\n"
                       << cli->Output();
    EXPECT_TRUE(Contains(cli->Output(), c.message)) << cli->Output();
  }
  // Had any of them unlocked the PCS, the simulator would have said so while the program ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Contains(sim->Output(), "unlock")) << sim->Output();
  EXPECT_FALSE(SessionLog().contains("unlock message")) << SessionLog().toStdString();
}

// A batch file that is a device that never ends or a FIFO without a writer is refused at once,
// before any PCS is connected to: nothing is read of it, so memory stays as it was.
TEST_F(CliFaults, BatchFileThatIsNotARegularFileIsRefusedAtOnce) {
  const std::string fifo = Path("batch-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto sim = StartFleet(1);
  for (const std::string& file : {std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(file);
    const auto started = Clock::now();
    auto cli = Start({"batch", "--pcs", Pcs(1), "--file", file});
    const std::optional<int> code = cli->WaitForExit(1000);
    EXPECT_EQ(code, 1) << "after " << std::chrono::duration<double>(Clock::now() - started).count() << " s\n"
                       << cli->Output();
    EXPECT_TRUE(Contains(cli->Output(), file + " is not a regular file")) << cli->Output();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Contains(sim->Output(), "pcs: connection")) << sim->Output();
}

// Bytes read so far by the process, from /proc/<pid>/io.
std::uint64_t BytesRead(long pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Ctrl-C, SIGTERM and SIGHUP take effect while the firmware is hashed: the largest firmware,
// a sparse file, takes seconds to hash.
TEST_F(CliFaults, StopSignalsEndTheHashingWithinASecond) {
  const std::string firmware = Path("large.bin");
  {
    QFile file(QString::fromStdString(firmware));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(2147483647));
  }
  auto sim = StartFleet(1, {"--hmi-source", "pcs"});
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto cli = Start({"update", "--pcs", Pcs(1), "--firmware", firmware});
    ASSERT_TRUE(WaitUntil([&] { return BytesRead(cli->Pid()) > (64u << 20); }, 10000)) << cli->Output();
    ::kill(static_cast<pid_t>(cli->Pid()), signal);
    const auto sent = Clock::now();
    const std::optional<int> code = cli->WaitForExit(1000);
    EXPECT_EQ(code, 130) << "after " << std::chrono::duration<double>(Clock::now() - sent).count() << " s\n"
                         << cli->Output();
    if (!code) cli->Stop(30000, StopKind::Kill);
    EXPECT_FALSE(Contains(cli->Output(), "SHA-256")) << cli->Output();  // the hash was cut short
  }
  EXPECT_FALSE(Contains(sim->Output(), "unlock")) << sim->Output();
}

// Ctrl-C while a target is stalled ends the run at once, not after the stall limit (30 s).
TEST_F(CliFaults, InterruptDuringAStallEndsWithinASecond) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs", "--stall-after", "8192"});
  auto cli = Start({"update", "--pcs", Pcs(1), "--firmware", Firmware(16 << 20)});
  ASSERT_TRUE(sim->WaitForLine("hmi: target 1 stops reading after 8192 bytes", 10000)) << sim->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sender is waiting for the target now
  cli->Send(StopKind::Interrupt);
  const auto sent = Clock::now();
  const std::optional<int> code = cli->WaitForExit(1000);
  EXPECT_EQ(code, 130) << "(needs the stop check while a target is stalled) after "
                       << std::chrono::duration<double>(Clock::now() - sent).count() << " s\n"
                       << cli->Output();
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 failed: Connection reset by peer", 35000)) << sim->Output();
}

// Ctrl-C while a PCS that no host answers for is being connected ends the run at once, not
// after the connect's 2 s, for the commands that connect to a PCS.
TEST_F(CliFaults, InterruptDuringAConnectEndsWithinASecond) {
  const std::string file = WriteFile("pairs.ini", "4100\n1\n");
  const std::vector<std::vector<std::string>> commands = {
      {"batch", "--pcs", "198.18.0.99", "--file", file},
      {"read", "--pcs", "198.18.0.99", "--file", file, "--out", Path("snap.ini")},
      {"update", "--pcs", "198.18.0.99", "--firmware", Firmware(4096)},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    auto cli = Start(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connect is under way
    const auto sent = Clock::now();
    cli->Send(StopKind::Interrupt);
    const std::optional<int> code = cli->WaitForExit(1500);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    EXPECT_EQ(code, 130) << cli->Output();
    EXPECT_LT(took, 1.0) << cli->Output();  // the connect alone would have waited 1.7 s more
    if (!code) cli->Stop(5000, StopKind::Kill);
  }
}

// Control sequences from a target and in a file name reach the terminal as text: no clear
// screen, window title, clipboard write, cursor return, line break or reordering. The
// simulator plays the PCS; its HMI dials elsewhere, and the targets are the test's.
TEST_F(CliFaults, PeerAndFileTextReachTheTerminalEscaped) {
  struct Case {
    std::string sent;
    std::string shown;
  };
  const Case cases[] = {
      {"m1 \x1b[2J\x1b[H clear", "m1 \\x1b[2J\\x1b[H clear"},
      {"m2 \x1b]0;owned\x07 title", "m2 \\x1b]0;owned\\x07 title"},
      {"m3 \x1b]52;c;cm0gLXJmIH4=\x07 clipboard", "m3 \\x1b]52;c;cm0gLXJmIH4=\\x07 clipboard"},
      {"m4 lone\rCR", "m4 lone\\x0dCR"},
      {"\ntransfer to 198.18.0.9: complete, 1 bytes m5", "\\x0atransfer to 198.18.0.9: complete, 1 bytes m5"},
      {"m6 \u202eright to left", "m6 \\u202eright to left"},
      {"m7 \xc2\x9b"
       "31m C1",
       "m7 \\x9b31m C1"},
  };
  auto sim = StartFleet(1, {"--hmi-port", "6001"});
  const std::string firmware = Firmware(64 << 10, "fw\x1b]0;x\x07\u202e.bin");
  auto cli = Start({"update", "--pcs", Pcs(1), "--targets", "2", "--firmware", firmware});
  ASSERT_TRUE(cli->WaitForLine("waiting for ", 10000)) << cli->Output();
  TestTarget hostile;
  ASSERT_TRUE(hostile.Connected());
  for (const Case& c : cases) {
    ASSERT_TRUE(hostile.Send(c.sent));
    EXPECT_TRUE(cli->WaitForLine("[198.18.0.2] " + c.shown)) << cli->Output();
  }
  hostile.Read(data_.size(), "OK");
  TestTarget second;
  second.Read(data_.size(), "OK");
  EXPECT_EQ(cli->WaitForExit(20000), 0) << cli->Output();

  const std::string out = cli->Output();
  for (const unsigned char c : out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c) << "\n" << out;
  EXPECT_FALSE(Contains(out, "\u202e")) << out;
  EXPECT_FALSE(Contains(out, "\xc2\x9b")) << out;
  EXPECT_TRUE(Contains(out, "fw\\x1b]0;x\\x07\\u202e.bin")) << out;
  // Each line of a target starts with its address: none looks like the tool's own.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (Contains(line, "198.18.0.9")) {
      EXPECT_EQ(line.rfind("[198.18.0.2] ", 0), 0u) << line;
    }
}

// A firmware name that is not valid UTF-8 names a file all the same; people see its odd bytes
// as \xHH.
TEST_F(CliFaults, FirmwareNameThatIsNotUtf8IsOpenedAsGiven) {
  data_ = RandomBytes(10000, 5);
  const std::string name = Path("fw-") + "\xff\xfe.bin";
  {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data_.data(), data_.size()), static_cast<ssize_t>(data_.size()));
    ::close(fd);
  }
  auto sim = StartFleet(1, {"--hmi-source", "pcs", "--idle-ms", "300"});
  std::string out;
  EXPECT_EQ(Run({"update", "--pcs", Pcs(1), "--firmware", name}, &out), 0) << out;
  EXPECT_TRUE(Contains(out, "fw-\\xff\\xfe.bin, 10000 bytes, SHA-256 " + Sha256(data_))) << out;
  EXPECT_TRUE(sim->WaitForLine("hmi: target 1 received 10000 bytes, sha256 " + Sha256(data_))) << sim->Output();
}

}  // namespace
}  // namespace kelvane::test::cli
