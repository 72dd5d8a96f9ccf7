// kelvane-cli as a whole program: a batch on fifty simulated PCS at once beside the floor of
// one PCS (100 pairs, 100 ms apart), its streaming of 256 MiB to one target beside a plain
// sender to the same reader, both timed on the reader's side, and `check` of a batch file
// with the most pairs it may hold beside `check` of one pair. Run by tools/bench.sh inside
// the test namespace.
#include "support/BenchTable.h"
#include "support/SimProcess.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

using kelvane::test::SimProcess;
using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "KLV204815";
const SimProcess::Environment kEnvironment{{"KELVANE_UNLOCK_PASSWORD", kPassword}, {"KELVANE_SESSION_LOG", "off"}};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void FleetBatch() {
  constexpr int kPcs = 50, kPairs = 100;
  if (std::system("bash " KELVANE_ADD_TEST_ADDRESSES " 50 >/dev/null") != 0) {
    bench::Row("fleet batch: set-up", "failed", "-", "-", false);
    return;
  }
  SimProcess sim(KELVANE_SIM_PATH, {"--listen", "198.18.1.1", "--pcs-count", std::to_string(kPcs)}, kEnvironment);
  size_t at = 0;
  for (int i = 0; i < kPcs; ++i) sim.WaitForLine("sim: PCS listening on ", 5000, at, &at), ++at;
  {
    std::ofstream file("fleet.ini");
    for (int i = 0; i < kPairs; ++i) file << 4100 + i << '\n' << i << '\n';
  }
  std::vector<std::string> args = {"batch", "--file", "fleet.ini", "--parallel", std::to_string(kPcs), "--pcs"};
  for (int i = 1; i <= kPcs; ++i) args.push_back("198.18.1." + std::to_string(i));
  const Clock::time_point start = Clock::now();
  SimProcess cli(KELVANE_CLI_PATH, args, kEnvironment);
  const std::optional<int> code = cli.WaitForExit(60000);
  const double wall = Seconds(Clock::now() - start);
  const double floor = kPairs * 0.1;
  bench::Row("kelvane-cli batch: 50 simulated PCS x 100 pairs, --parallel 50 (wall time of the program)",
             code == 0 ? bench::Format("%.2f s", wall) : "failed", bench::Format("one PCS's floor: %.1f s", floor),
             "≤ 1.15 ×", code == 0 && wall <= 1.15 * floor);
}

// The target: connects to the update server at the PC's address and reads `bytes`; the time
// from its connect until the last byte came, or -1.
double ReadAll(size_t bytes) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in server = bench::Address(kelvane::test::kPcAddress, 6000);
  double wall = -1;
  for (int attempt = 0; attempt < 500 && ::connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0;
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const Clock::time_point start = Clock::now();
  std::vector<char> buffer(1 << 20);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == bytes) wall = Seconds(Clock::now() - start);
  ::close(s);
  return wall;
}

// The PCS: takes the unlock message and closes.
void TakeUnlock(int listener) {
  const int pcs = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  char message[64];
  if (pcs >= 0) ::recv(pcs, message, sizeof message, 0), ::close(pcs);
}

double CliRound(const std::string& file, size_t bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in pcsAddress = bench::Address("127.0.0.2", 502);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&pcsAddress), sizeof pcsAddress) != 0 ||
      ::listen(listener, 5) != 0)
    return -1;
  SimProcess cli(KELVANE_CLI_PATH,
                 {"update", "--pcs", "127.0.0.2", "--server-ip", kelvane::test::kPcAddress, "--firmware", file},
                 kEnvironment);
  TakeUnlock(listener);
  ::close(listener);
  const double wall = ReadAll(bytes);
  return cli.WaitForExit(20000) == 0 ? wall : -1;
}

// A plain sender: blocking sends of 4096 bytes read from the file.
double PlainRound(const std::string& file, size_t bytes) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in local = bench::Address(kelvane::test::kPcAddress, 6000);
  if (::bind(server, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(server, 5) != 0)
    return -1;
  double wall = -1;
  std::thread reader([&] { wall = ReadAll(bytes); });
  const int target = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  std::ifstream in(file, std::ios::binary);
  char chunk[4096];
  bool ok = target >= 0;
  while (ok && in.read(chunk, sizeof chunk).gcount() > 0)
    ok = ::send(target, chunk, in.gcount(), MSG_NOSIGNAL) == in.gcount();
  reader.join();
  if (target >= 0) ::close(target);
  ::close(server);
  return ok ? wall : -1;
}

void Streaming() {
  const std::string file = "cli-stream-256MiB.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 random(11);
    std::vector<std::uint64_t> block(1 << 17);
    for (int i = 0; i < 256; ++i) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
  }
  constexpr size_t kBytes = size_t{256} << 20;
  std::vector<double> cli, plain;
  for (int round = 0; round < 5; ++round) {
    cli.push_back(CliRound(file, kBytes));
    plain.push_back(PlainRound(file, kBytes));
  }
  const bool ran = std::ranges::none_of(cli, [](double t) { return t < 0; }) &&
                   std::ranges::none_of(plain, [](double t) { return t < 0; });
  const double t = Median(cli), p = Median(plain);
  bench::Row(
      "kelvane-cli update: 256 MiB to one target, from the target's connect until its last byte came "
      "(median of 5)",
      ran ? bench::Format("%.0f ms", t * 1000) : "failed", bench::Format("plain 4096-byte send(): %.0f ms", p * 1000),
      "≤ 1.10 ×", ran && t <= 1.10 * p);
  std::remove(file.c_str());
}

// `check` of a batch file of 65,536 pairs, the most a file may hold, as a whole program
// (start to exit, its 65,536 lines read from its output), and its peak resident size, beside
// the same of a one-pair file.
void CheckFullFile() {
  {
    std::ofstream full("full.ini");
    for (int i = 0; i < 65536; ++i) full << 4100 + i % 1000 << '\n' << i << '\n';
    std::ofstream one("one.ini");
    one << "4100\n1\n";
  }
  // Run through kelvane_peak_resident, so that the peak is the program's own.
  const auto run = [](const char* file, double* seconds, long* peakKiB) {
    const Clock::time_point start = Clock::now();
    SimProcess cli(KELVANE_PEAK_RESIDENT, {KELVANE_CLI_PATH, "check", "--file", file}, kEnvironment);
    const bool ok = cli.WaitForExit(30000) == 0;
    *seconds = Seconds(Clock::now() - start);
    const std::string output = cli.Output();
    const std::string said = "peak resident: ";
    const std::size_t at = output.rfind(said);
    if (at != std::string::npos) *peakKiB = std::max(*peakKiB, std::stol(output.substr(at + said.size())));
    return ok && at != std::string::npos;
  };
  std::vector<double> full, one;
  long fullPeak = 0, onePeak = 0;
  bool ok = true;
  for (int i = 0; i < 5; ++i) {
    double t = 0;
    ok = run("full.ini", &t, &fullPeak) && ok;
    full.push_back(t);
    ok = run("one.ini", &t, &onePeak) && ok;
    one.push_back(t);
  }
  const double t = Median(full);
  bench::Row("kelvane-cli check: a file of 65,536 pairs, start to exit (median of 5; peak resident size in brackets)",
             ok ? bench::Format("%.0f ms [%.1f MiB]", t * 1000, fullPeak / 1024.0) : "failed",
             bench::Format("a file of one pair: %.0f ms [%.1f MiB]", Median(one) * 1000, onePeak / 1024.0),
             "≤ 1 s, ≤ +16 MiB", ok && t <= 1.0 && fullPeak - onePeak <= 16 * 1024);
  std::remove("full.ini");
  std::remove("one.ini");
}

}  // namespace

int main() {
  if (!bench::InTestNamespace()) return 2;
  CheckFullFile();
  FleetBatch();
  Streaming();
  return bench::g_allOk ? 0 : 1;
}
