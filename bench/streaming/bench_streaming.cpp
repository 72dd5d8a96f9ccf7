// Firmware streaming over loopback: the real "UPDATE NOW" handler (the real dialog on Qt's
// offscreen platform, its buttons pressed by the test driver) beside a plain sender that
// read()s the same file and send()s it in 4096-byte calls on blocking sockets, both to the
// same kind of reader thread, measured in the same run, in alternating rounds. Then the
// resident size of the process while "UPDATE NOW" streams 1 GiB, against the size before
// the press.
//
// Each figure is printed as one markdown table row. Run it inside tools/netns.sh, in a
// folder where it may write 1.25 GiB of files (tools/bench.sh does both); the files are
// removed at the end.
#include "res/Resource.h"
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/SocketTestHooks.h"
#include "support/BenchTable.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "update/ServerSocket.h"

#include <QApplication>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Address;
using bench::Format;
using bench::Row;
using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kStreamSize = 256 * kMiB;
constexpr size_t kMemorySize = 1024 * kMiB;
constexpr size_t kChunk = 4096;
constexpr int kRoundsOneTarget = 9;
constexpr int kRoundsFourTargets = 5;
constexpr double kRatioLimit = 1.25;
constexpr long kMemoryLimitKiB = 2048;
constexpr const char* kLoopback = "127.0.0.1";
constexpr UINT kServerPort = 6000;


// The content of the files: word k of a file is Word(k), so any byte can be checked alone.
std::uint64_t Word(std::uint64_t k) {
  std::uint64_t z = k * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5B9ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool MakeFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(kMiB / 8);
  for (size_t word = 0; word < size / 8; word += block.size()) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = Word(word + i);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  return static_cast<bool>(out);
}


// One connection, read on a thread of its own: for each job it reads exactly the job's
// bytes, checking each one against the file's content when asked to, and notes when the
// last one came.
class Reader {
public:
  explicit Reader(UINT port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval bound{30, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const sockaddr_in to = Address(kLoopback, port);
    m_connected = connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    m_thread = std::thread([this] { Run(); });
  }
  ~Reader() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  bool Connected() const { return m_connected; }

  void Begin(size_t bytes, bool check) {
    std::lock_guard lock(m_mutex);
    m_job = bytes;
    m_check = check;
    m_done = false;
    m_ok = false;
    m_wake.notify_all();
  }
  // Waits for the job's last byte; false when it did not come whole and right.
  bool End(Clock::time_point* finished) {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_done; });
    *finished = m_finished;
    return m_ok;
  }

private:
  void Run() {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      size_t job;
      bool check;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_quit || (m_job > 0 && !m_done); });
        if (m_quit) return;
        job = m_job;
        check = m_check;
      }
      size_t got = 0;
      bool ok = true;
      while (got < job) {
        const ssize_t n = recv(m_fd, buffer.data(), std::min(buffer.size(), job - got), 0);
        if (n <= 0) {
          ok = false;
          break;
        }
        if (check) {
          for (ssize_t i = 0; i < n; ++i) {
            const size_t at = got + static_cast<size_t>(i);
            ok = ok && static_cast<unsigned char>(buffer[static_cast<size_t>(i)]) ==
                           static_cast<unsigned char>(Word(at / 8) >> (8 * (at % 8)));
          }
        }
        got += static_cast<size_t>(n);
      }
      const Clock::time_point finished = Clock::now();
      {
        std::lock_guard lock(m_mutex);
        m_finished = finished;
        m_ok = ok;
        m_done = true;
        m_job = 0;
      }
      m_wake.notify_all();
      if (!ok) return;
    }
  }

  int m_fd = -1;
  bool m_connected = false;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  size_t m_job = 0;
  bool m_check = false;
  bool m_done = false;
  bool m_ok = false;
  bool m_quit = false;
  Clock::time_point m_finished;
};

// Starts a job of `bytes` on every reader and runs `send`; a wall time below 0 means that a
// reader missed bytes.
// The processor time of the calling thread, in seconds.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = -1;  // seconds from the start of the send to the last byte at the last reader
  double cpu = 0;    // processor time of the sending thread meanwhile
};

template <class Send>
Timing Timed(std::vector<std::unique_ptr<Reader>>& readers, size_t bytes, bool check, Send send) {
  for (auto& r : readers) r->Begin(bytes, check);
  const double cpuStart = ThreadCpu();
  const Clock::time_point start = Clock::now();
  const bool sent = send();
  const double cpu = ThreadCpu() - cpuStart;
  Clock::time_point last = start;
  bool ok = sent;
  for (auto& r : readers) {
    Clock::time_point finished;
    ok = r->End(&finished) && ok;
    last = std::max(last, finished);
  }
  if (!ok) return Timing{};
  return Timing{std::chrono::duration<double>(last - start).count(), cpu};
}

// The plain sender: blocking sockets, the file read and sent 4096 bytes at a time.
class PlainSender {
public:
  PlainSender() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any = Address(kLoopback, 0);
    bind(m_listener, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    listen(m_listener, 8);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.sin_port);
  }
  ~PlainSender() {
    for (int fd : m_connections) close(fd);
    close(m_listener);
  }
  UINT Port() const { return m_port; }
  void AcceptOne() { m_connections.push_back(accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)); }

  bool Send(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char chunk[kChunk];
    bool ok = true;
    for (;;) {
      size_t n = 0;
      while (n < kChunk) {
        const ssize_t got = read(file, chunk + n, kChunk - n);
        if (got <= 0) break;
        n += static_cast<size_t>(got);
      }
      if (n == 0) break;
      for (int fd : m_connections) {
        for (size_t done = 0; done < n;) {
          const ssize_t put = send(fd, chunk + done, n - done, MSG_NOSIGNAL);
          if (put <= 0) {
            ok = false;
            break;
          }
          done += static_cast<size_t>(put);
        }
      }
      if (!ok || n < kChunk) break;
    }
    close(file);
    return ok;
  }

private:
  int m_listener = -1;
  UINT m_port = 0;
  std::vector<int> m_connections;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Starts the update server at 127.0.0.1, lets `count` readers connect to it and chooses
// `path` with "Choose firmware" (enabled directly: the unlock request is not part of this).
bool Prepare(CKelvaneDlg& dlg, DialogDriver& drv, std::vector<std::unique_ptr<Reader>>& readers, int count,
             const std::string& path) {
  drv.SetIp(IDC_SERVER_IP, kLoopback);
  drv.Click(IDC_START_SERVER);
  if (drv.IsEnabled(IDC_START_SERVER)) return false;
  for (int i = 0; i < count; ++i) {
    readers.push_back(std::make_unique<Reader>(kServerPort));
    if (!readers.back()->Connected()) return false;
  }
  if (!DialogDriver::WaitUntil([&] { return drv.Lines().count("127.0.0.1join") == count; })) return false;
  dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
  const QString file = QString::fromStdString(path);
  drv.OnBox([file](ModalBox& box) { box.ChooseFile(file); });
  drv.Click(IDC_CHOOSE_FIRMWARE);
  return drv.Text(IDC_FIRMWARE_PATH) == file;
}

// Presses "UPDATE NOW"; true when it ended with its two success lines and no message box.
bool PressUpdateNow(DialogDriver& drv) {
  const qsizetype lines = drv.Lines().size();
  const size_t boxes = drv.Boxes().size();
  drv.Click(IDC_UPDATE_NOW);
  return drv.Lines().size() == lines + 2 && drv.Lines().last().startsWith("Please wait HMI") &&
         drv.Boxes().size() == boxes;
}

// One target, then four: "UPDATE NOW" against the plain sender, rounds alternating which
// goes first. With `memory`, also the resident size while 1 GiB is streamed to one target.
void Compare(int targets, int rounds, const std::string& stream, const std::string& big) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    std::vector<std::unique_ptr<Reader>> toolReaders, plainReaders;
    if (!Prepare(dlg, drv, toolReaders, targets, stream)) {
      Row(std::to_string(targets) + " target(s): set-up", "failed", "-", "-", false);
      return;
    }
    PlainSender plain;
    for (int i = 0; i < targets; ++i) {
      plainReaders.push_back(std::make_unique<Reader>(plain.Port()));
      plain.AcceptOne();
    }
    const auto tool = [&](bool check) {
      return Timed(toolReaders, kStreamSize, check, [&] { return PressUpdateNow(drv); });
    };
    const auto reference = [&](bool check) {
      return Timed(plainReaders, kStreamSize, check, [&] { return plain.Send(stream); });
    };

    // First every byte is checked, untimed; then the timed rounds.
    const bool toolRight = tool(true).wall > 0;
    const bool plainRight = reference(true).wall > 0;
    Row(std::to_string(targets) + (targets == 1 ? " target" : " targets") + ": every byte of 256 MiB as in the file",
        toolRight ? "equal" : "DIFFERENT", plainRight ? "plain sender: equal" : "plain sender: DIFFERENT", "equal",
        toolRight && plainRight);

    std::vector<double> toolWall, plainWall, toolCpu, plainCpu;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      Timing t, p;
      if (round % 2 == 0) {
        t = tool(false);
        p = reference(false);
      } else {
        p = reference(false);
        t = tool(false);
      }
      failed = t.wall < 0 || p.wall < 0;
      toolWall.push_back(t.wall);
      plainWall.push_back(p.wall);
      toolCpu.push_back(t.cpu);
      plainCpu.push_back(p.cpu);
    }
    if (failed) {
      Row(std::to_string(targets) + " target(s): timed rounds", "a transfer failed", "-", "-", false);
      return;
    }
    const double t = Median(toolWall), p = Median(plainWall);
    const double ratio = t / p;
    Row("256 MiB to " + std::to_string(targets) + (targets == 1 ? " target" : " targets") +
            " through \"UPDATE NOW\" (median of " + std::to_string(rounds) + "; sender CPU in brackets)",
        Format("%.0f ms (%.2f × reference)", t * 1000, ratio) + Format(" [%.0f ms]", Median(toolCpu) * 1000),
        Format("plain 4096-byte send(): %.0f ms", p * 1000) + Format(" [%.0f ms]", Median(plainCpu) * 1000),
        Format("≤ %.2f ×", kRatioLimit), ratio <= kRatioLimit);

    if (big.empty()) return;
    // Peak resident size while 1 GiB goes out, against the size just before the press.
    // Writing 5 to clear_refs resets the peak (VmHWM) to the present size; where that is not
    // allowed, a thread samples the size instead.
    dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
    drv.OnBox([file = QString::fromStdString(big)](ModalBox& box) { box.ChooseFile(file); });
    drv.Click(IDC_CHOOSE_FIRMWARE);
    for (auto& r : toolReaders) r->Begin(kMemorySize, false);
    const long before = StatusKiB("VmRSS");
    bool peakReset = false;
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
      clear.flush();
      peakReset = static_cast<bool>(clear);
    }
    std::atomic<bool> sampling{!peakReset};
    std::atomic<long> sampled{before};
    std::thread sampler;
    if (sampling) {
      sampler = std::thread([&] {
        while (sampling) {
          sampled = std::max(sampled.load(), StatusKiB("VmRSS"));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    const bool sent = PressUpdateNow(drv);
    const long peak = peakReset ? StatusKiB("VmHWM") : sampled.load();
    sampling = false;
    if (sampler.joinable()) sampler.join();
    bool received = true;
    for (auto& r : toolReaders) {
      Clock::time_point finished;
      received = r->End(&finished) && received;
    }
    const long growth = peak - before;
    Row(std::string("peak resident size while \"UPDATE NOW\" streams 1 GiB (") + (peakReset ? "VmHWM" : "sampled VmRSS") +
            ")",
        sent && received ? Format("+%.0f KiB (peak %.1f MiB)", static_cast<double>(growth), peak / 1024.0)
                         : std::string("the transfer failed"),
        Format("%.1f MiB before the press", before / 1024.0), Format("≤ +%.0f KiB", kMemoryLimitKiB),
        sent && received && growth <= kMemoryLimitKiB);
  });
  g_updateServer.reset();
}

// 256 MiB to four targets of which one never reads: how long the other three take to get
// every byte, against the plain sender to three. Each chunk goes to every target before the
// next, so the three wait while the stalled one is given its chance: the stall limit is set
// short here, and is part of the figure.
void CompareWithAStalledTarget(const std::string& stream) {
  constexpr auto kStallLimit = std::chrono::seconds(3);
  asyncsocket::test_hooks::SetSendStallLimit(kStallLimit);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    std::vector<std::unique_ptr<Reader>> toolReaders, plainReaders;
    if (!Prepare(dlg, drv, toolReaders, 4, stream)) {
      Row("4 targets, one stalled: set-up", "failed", "-", "-", false);
      return;
    }
    std::unique_ptr<Reader> stalled = std::move(toolReaders.back());  // never given a job
    toolReaders.pop_back();
    PlainSender plain;
    for (int i = 0; i < 3; ++i) {
      plainReaders.push_back(std::make_unique<Reader>(plain.Port()));
      plain.AcceptOne();
    }
    const qsizetype lines = drv.Lines().size();
    const size_t boxes = drv.Boxes().size();
    const Timing t = Timed(toolReaders, kStreamSize, true, [&] {
      drv.Click(IDC_UPDATE_NOW);
      return drv.Boxes().size() == boxes + 1 && drv.Boxes().back().text == "Connection down!" &&
             drv.Lines().size() == lines + 1 && drv.Lines().last().contains(" lost after ");
    });
    const Timing p = Timed(plainReaders, kStreamSize, false, [&] { return plain.Send(stream); });
    // No limit: besides the stall limit, the figure holds the time in which the silent
    // target's system still takes bytes into its buffers, which the others wait for chunk by
    // chunk.
    Row("256 MiB to 4 targets, one never reading (stall limit set to 3 s): until the other three have every byte",
        t.wall > 0 ? Format("%.0f ms", t.wall * 1000) : std::string("a transfer failed"),
        Format("plain 4096-byte send() to 3: %.0f ms", p.wall * 1000), "-", t.wall > 0 && p.wall > 0);
  });
  g_updateServer.reset();
  asyncsocket::test_hooks::SetSendStallLimit(std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InTestNamespace()) return 2;
  QApplication app(argc, argv);

  const std::string stream = "stream-256MiB.bin";
  const std::string big = "stream-1GiB.bin";
  if (!MakeFile(stream, kStreamSize) || !MakeFile(big, kMemorySize)) {
    std::fprintf(stderr, "cannot write the benchmark files in the working folder\n");
    return 1;
  }
  const std::string streamPath = QFileInfo(QString::fromStdString(stream)).absoluteFilePath().toStdString();
  const std::string bigPath = QFileInfo(QString::fromStdString(big)).absoluteFilePath().toStdString();

  Compare(1, kRoundsOneTarget, streamPath, bigPath);
  Compare(4, kRoundsFourTargets, streamPath, std::string());
  CompareWithAStalledTarget(streamPath);

  std::remove(stream.c_str());
  std::remove(big.c_str());
  return bench::g_allOk ? 0 : 1;
}
