// Targets arriving at the update server of the real dialog (Qt's offscreen platform): a
// burst of 200 connecting at once, timed until the last join line; and connections that
// open and close again at once, through the tool's accept and release against a plain
// accept-and-close loop from the same client, with the tool's open descriptors before and
// after. Each figure is printed as one markdown table row. Run it inside tools/netns.sh
// (tools/bench.sh does).
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/BenchTable.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "update/ServerSocket.h"

#include <QApplication>
#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Address;
using bench::Format;
using bench::Row;
using kelvane::test::DialogDriver;

constexpr int kBurst = 200;
constexpr int kChurn = 5000;
constexpr double kBurstLimitSeconds = 2.0;
constexpr const char* kPc = "198.18.0.1";
constexpr const char* kDevice = "198.18.0.2";
constexpr UINT kServerPort = 6000;

// A connection from the device side, connected (blocking) or on its way (not blocking).
int Dial(UINT port, bool wait) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  const sockaddr_in from = Address(kDevice, 0);
  bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  const sockaddr_in to = Address(kPc, port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && (wait || errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// `count` connections, each closed as soon as it is made; the seconds that took, or -1.
double Churn(UINT port, int count) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = Dial(port, true);
    if (fd < 0) return -1;
    close(fd);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int OpenDescriptors() {
  return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

void StartServer(DialogDriver& drv) {
  drv.SetIp(IDC_SERVER_IP, kPc);
  drv.Click(IDC_START_SERVER);
}

void Burst() {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    std::vector<int> fds;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBurst; ++i) fds.push_back(Dial(kServerPort, false));
    const double issued = std::chrono::duration<double>(Clock::now() - start).count();
    const bool all = DialogDriver::WaitUntil(
        [&] { return g_updateServer && g_updateServer->m_clientList.size() == std::size_t(kBurst); }, 30000);
    const double joined = std::chrono::duration<double>(Clock::now() - start).count();
    const auto lines = drv.Lines().count(QStringLiteral("198.18.0.2join"));
    Row("accept burst: 200 targets connecting at once, until the last join line",
        all ? Format("%.3f s, %.0f join lines", joined, static_cast<double>(lines))
            : Format("%.0f of 200 joined in 30 s", static_cast<double>(lines)),
        Format("200 connects issued in %.3f s", issued), Format("all 200 within %.1f s", kBurstLimitSeconds),
        all && lines == kBurst && joined <= kBurstLimitSeconds);
    for (int fd : fds) close(fd);
  });
  g_updateServer.reset();
}

void ChurnThroughTheTool() {
  // The reference: a plain loop that accepts each connection and closes it.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = Address(kPc, 0);
  bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  listen(listener, SOMAXCONN);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  std::atomic<bool> stop{false};
  std::thread plain([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) close(c);
      }
    }
  });
  const double plainSeconds = Churn(ntohs(bound.sin_port), kChurn);
  stop = true;
  plain.join();
  close(listener);

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    const int before = OpenDescriptors();
    std::atomic<double> clientSeconds{-2};
    const Clock::time_point start = Clock::now();
    std::thread client([&] { clientSeconds = Churn(kServerPort, kChurn); });
    const bool drained =
        DialogDriver::WaitUntil([&] { return clientSeconds > -2 && g_updateServer->m_clientList.empty(); }, 120000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.join();
    const int after = OpenDescriptors();
    const bool ok = drained && clientSeconds > 0 && plainSeconds > 0;
    Row("churn: 5000 targets connect and close, accepted and released by the tool (connections/s; descriptors)",
        ok ? Format("%.0f /s; ", kChurn / seconds) + Format("%.0f open before, %.0f after", before, after)
           : std::string("did not drain"),
        Format("plain accept-and-close loop: %.0f /s", kChurn / plainSeconds), "descriptors as before",
        ok && after == before);
  });
  g_updateServer.reset();
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InTestNamespace()) return 2;
  QApplication app(argc, argv);
  Burst();
  ChurnThroughTheTool();
  return bench::g_allOk ? 0 : 1;
}
