// kelvane-cli's reads against one simulated PCS: `read` of 100 registers, from the program's
// connect until its snapshot is written, beside 100 bare request/reply round trips of a plain
// client on a connection of its own (both the median of 9, against the same simulator); and
// `batch --verify` of 100 pairs, whose write and read-back of each pair must fit beside the
// 100 pauses of 100 ms. Run by tools/bench.sh inside the test namespace.
#include "support/BenchTable.h"
#include "support/SimProcess.h"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using kelvane::test::SimProcess;
using Clock = std::chrono::steady_clock;
constexpr const char* kPcs = "127.0.2.1";
constexpr int kRegisters = 100;
const SimProcess::Environment kEnvironment{{"KELVANE_UNLOCK_PASSWORD", "KLV204815"}, {"KELVANE_SESSION_LOG", "off"}};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

void WriteBatchFile(const char* name) {
  std::ofstream file(name);
  for (int i = 0; i < kRegisters; ++i) file << 4100 + i << '\n' << i + 1 << '\n';
}

// `read` of the file's registers: from the line that says the PCS is connected until the line
// that says the snapshot is written, as this side sees them come; -1 when it failed. The
// snapshot goes to memory (tmpfs): the disk's time to make it durable is not the tool's.
double CliRead(const std::string& snapshot) {
  SimProcess cli(KELVANE_CLI_PATH, {"--json", "read", "--pcs", kPcs, "--file", "bench.ini", "--out", snapshot},
                 kEnvironment);
  if (!cli.WaitForLine("\"event\":\"connected\"", 10000)) return -1;
  const Clock::time_point start = Clock::now();
  if (!cli.WaitForLine("\"event\":\"snapshot\"", 10000)) return -1;
  const double time = Seconds(Clock::now() - start);
  return cli.WaitForExit(10000) == 0 ? time : -1;
}

// The same reads by a plain client: a request, then its whole reply, 100 times.
double PlainReads() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in pcs = bench::Address(kPcs, 502);
  const int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  double time = -1;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&pcs), sizeof pcs) == 0) {
    const Clock::time_point start = Clock::now();
    bool ok = true;
    for (int i = 0; ok && i < kRegisters; ++i) {
      const int reg = 4100 + i;
      const unsigned char request[12] = {
          0, 0, 0, 0, 0, 6, 1, 3, static_cast<unsigned char>(reg >> 8), static_cast<unsigned char>(reg & 0xFF), 0, 1};
      ok = ::send(s, request, sizeof request, MSG_NOSIGNAL) == sizeof request;
      unsigned char reply[11];
      for (size_t got = 0; ok && got < sizeof reply;) {
        const ssize_t n = ::recv(s, reply + got, sizeof reply - got, 0);
        ok = n > 0;
        got += ok ? static_cast<size_t>(n) : 0;
      }
    }
    if (ok) time = Seconds(Clock::now() - start);
  }
  ::close(s);
  return time;
}

void Read() {
  char folder[] = "/dev/shm/kelvane-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    bench::Row("kelvane-cli read: set-up", "failed", "-", "-", false);
    return;
  }
  const std::string snapshot = std::string(folder) + "/snapshot.ini";
  std::vector<double> cli, plain;
  for (int round = 0; round < 9; ++round) {
    cli.push_back(CliRead(snapshot));
    plain.push_back(PlainReads());
  }
  std::remove(snapshot.c_str());
  ::rmdir(folder);
  const bool ran = std::ranges::none_of(cli, [](double t) { return t < 0; }) &&
                   std::ranges::none_of(plain, [](double t) { return t < 0; });
  const double t = Median(cli), p = Median(plain);
  bench::Row(
      "kelvane-cli read: 100 registers from one simulated PCS, connect to snapshot written on tmpfs (median of 9)",
      ran ? bench::Format("%.1f ms (%.2f × reference)", t * 1000, t / p) : "failed",
      bench::Format("plain client, 100 request/reply round trips: %.1f ms", p * 1000), "≤ 1.5 ×", ran && t <= 1.5 * p);
}

void Verify() {
  const Clock::time_point start = Clock::now();
  SimProcess cli(KELVANE_CLI_PATH, {"batch", "--verify", "--pcs", kPcs, "--file", "bench.ini"}, kEnvironment);
  const std::optional<int> code = cli.WaitForExit(60000);
  const double wall = Seconds(Clock::now() - start);
  const double floor = kRegisters * 0.1;
  bench::Row("kelvane-cli batch --verify: 100 pairs, each written and read back (wall time of the program)",
             code == 0 ? bench::Format("%.2f s", wall) : "failed",
             bench::Format("%.1f s (100 pauses of 100 ms)", floor), "≤ 1.05 ×", code == 0 && wall <= 1.05 * floor);
}

}  // namespace

int main() {
  if (!bench::InTestNamespace()) return 2;
  SimProcess sim(KELVANE_SIM_PATH, {"--listen", kPcs}, kEnvironment);
  if (!sim.WaitForLine("sim: PCS listening on ", 5000)) {
    bench::Row("kelvane-cli read: set-up", "failed", "-", "-", false);
    return 1;
  }
  WriteBatchFile("bench.ini");
  Verify();
  Read();
  return bench::g_allOk ? 0 : 1;
}
