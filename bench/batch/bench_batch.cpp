// Figures of the batch setting and of the timed PCS connect, measured on the real dialog
// against a simulated PCS on loopback (an echo peer: a write-single-register reply is the
// echo of its request). Prints one markdown table row per figure.
//
//   bash tools/netns.sh build/<dir>/bench/batch/bench_batch
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchProtocol.h"
#include "batch/PcsLink.h"
#include "res/Resource.h"
#include "support/BenchTable.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <QApplication>

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

using Clock = std::chrono::steady_clock;
using bench::Row;
using namespace std::chrono_literals;

constexpr const char* kPcsAddress = "127.0.40.1";
constexpr const char* kSilentAddress = "127.0.40.2";     // a PCS that never replies
constexpr const char* kRefusingAddress = "127.0.40.99";  // nothing listens there
constexpr int kPairs = 100;
constexpr int kConnectSamples = 30;
constexpr int kTimeOutSamples = 3;

// Accepts every connection on port 502 and echoes what arrives (or, a silent one, takes it
// and never replies), until destroyed.
class EchoPcs : public kelvane::test::ServedListener {
public:
  explicit EchoPcs(const char* address, bool silent = false)
      : ServedListener(address, kelvane::test::kPcsPort, 64, 300s), m_silent(silent) {
    Start();
  }
  ~EchoPcs() override { Stop(); }
  int Requests() const { return m_bytes / 12; }

private:
  void Accepted(std::size_t, int fd) override {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  void Received(std::size_t, int fd, const char* data, std::size_t size) override {
    if (!m_silent) ::send(fd, data, size, MSG_NOSIGNAL);
    m_bytes += static_cast<int>(size);
  }

  const bool m_silent;
  std::atomic<int> m_bytes{0};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Fixed(double value, const char* unit, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
  return text;
}

// Runs `press` and returns the seconds until the first message box of it appeared (or
// until it returned, when it showed none); `message` receives that box's text.
double TimeToBox(DialogDriver& drv, const std::function<void()>& press, QString* message = nullptr) {
  const auto start = Clock::now();
  auto shown = Clock::time_point{};
  drv.OnBox([&](ModalBox& box) {
    shown = Clock::now();
    if (message) *message = box.text;
  });
  press();
  const auto end = shown == Clock::time_point{} ? Clock::now() : shown;
  return std::chrono::duration<double>(end - start).count();
}

// The samples of one kind of wait and the message that ended each.
struct Waits {
  std::vector<double> seconds;
  QStringList messages;
  void Add(DialogDriver& drv, const std::function<void()>& press) {
    QString message;
    seconds.push_back(TimeToBox(drv, press, &message));
    messages << message;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!kelvane::test::InTestNamespace(&why)) {
    std::fprintf(stderr, "Refusing to run outside the test network namespace (%s): run it in tools/netns.sh.\n",
                 why.c_str());
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  kelvane::test::WorkingFolder folder;
  if (!folder.Enter()) return 1;
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < kPairs; ++i) pairs.emplace_back(1000 + i, i * 7);
  if (!kelvane::test::WriteDefaultIni(kelvane::test::IniPairs(pairs, "\n"))) return 1;

  EchoPcs pcs(kPcsAddress);
  EchoPcs silentPcs(kSilentAddress, true);
  if (!pcs.Listening() || !silentPcs.Listening()) {
    std::fprintf(stderr, "cannot listen on %s:502 and %s:502\n", kPcsAddress, kSilentAddress);
    return 1;
  }

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  std::vector<double> connectMs, startUpMs;
  Waits refused, unreachable, noRoute, noReply;
  double batchS = 0;
  QString batchMessage;
  int requests = 0;
  drv.Run([&] {
    // The timed connect against a PCS that accepts: the whole Connect handler, and the
    // network start-up that it begins with.
    drv.SetIp(IDC_BATCH_PCS_IP, kPcsAddress);
    for (int i = 0; i < kConnectSamples; ++i) {
      auto start = Clock::now();
      dlg.InitNetworkAndLocalAddress();
      startUpMs.push_back(Ms(Clock::now() - start));
      start = Clock::now();
      dlg.OnBnClickedConnect();
      connectMs.push_back(Ms(Clock::now() - start));
    }

    // A batch of 100 pairs over the last link.
    const int before = pcs.Requests();
    const auto start = Clock::now();
    auto shown = start;
    drv.OnBox([&](ModalBox& box) {
      shown = Clock::now();
      batchMessage = box.text;
    });
    drv.ClearBoxes();
    dlg.OnBnClickedBatchSetting();
    batchS = std::chrono::duration<double>(shown - start).count();
    requests = pcs.Requests() - before;

    // The time-out: a refused port, an address with no host and one with no route; and the
    // reply wait: a PCS that takes the first request and never replies (the link is closed
    // then, so each sample connects anew).
    const auto connect = [&] { dlg.OnBnClickedConnect(); };
    for (int i = 0; i < kTimeOutSamples; ++i) {
      drv.SetIp(IDC_BATCH_PCS_IP, kRefusingAddress);
      refused.Add(drv, connect);
      drv.SetIp(IDC_BATCH_PCS_IP, kelvane::test::kUnreachableAddress);
      unreachable.Add(drv, connect);
      drv.SetIp(IDC_BATCH_PCS_IP, kelvane::test::kNoRouteAddress);
      noRoute.Add(drv, connect);
      drv.SetIp(IDC_BATCH_PCS_IP, kSilentAddress);
      connect();
      noReply.Add(drv, [&] { dlg.OnBnClickedBatchSetting(); });
    }
  });
  g_pcsLink.Close();

  std::printf("| figure | measured | reference | limit | ok/NOT OK |\n|---|---|---|---|---|\n");
  const double floorS = kPairs * 0.1;
  const double limitS = floorS + 0.2;
  // Below the floor, a pause is missing.
  Row("batch of 100 pairs, press to final message (" + batchMessage.toStdString() + ", " + std::to_string(requests) +
          " requests)",
      Fixed(batchS, "s", 3), Fixed(floorS, "s (100 pauses of 100 ms)", 1),
      Fixed(floorS, "s", 1) + " - " + Fixed(limitS, "s", 1),
      batchS >= floorS && batchS <= limitS && requests == kPairs &&
          batchMessage == QStringLiteral("Parameter setting complete"));
  const double beyondMs = (batchS - floorS) * 1000 / kPairs;
  Row("batch, time per pair beyond the pause", Fixed(beyondMs, "ms"), "", "0 - 2 ms", beyondMs >= 0 && beyondMs <= 2.0);

  const double connectMedian = Median(connectMs);
  const double connectMax = *std::max_element(connectMs.begin(), connectMs.end());
  const double startUpMedian = Median(startUpMs);
  Row("Connect to an accepting PCS, whole handler, median of " + std::to_string(kConnectSamples),
      Fixed(connectMedian, "ms", 3), Fixed(startUpMedian, "ms network start-up within it", 3), "≤ 10 ms",
      connectMedian <= 10.0);
  Row("Connect to an accepting PCS, whole handler, slowest of " + std::to_string(kConnectSamples),
      Fixed(connectMax, "ms", 3), "", "≤ 10 ms", connectMax <= 10.0);

  // Each wait is stamped from before the press to when its box was seen, so no sample is
  // shorter than the wait: none may be below 2 s.
  const auto waitRow = [](const std::string& what, const QString& message, const Waits& waits) {
    const double low = *std::min_element(waits.seconds.begin(), waits.seconds.end());
    const double high = *std::max_element(waits.seconds.begin(), waits.seconds.end());
    const bool said = waits.messages.count(message) == waits.messages.size();
    // The message up to its first full stop, as a table cell holds it.
    Row(what + ", press to \"" + message.section(QLatin1Char('.'), 0, 0).toStdString() + "\" (" +
            std::to_string(waits.seconds.size()) + " samples, min-max)",
        Fixed(low, "s", 3) + " - " + Fixed(high, "s", 3), "2.000 s", "2.0 s - 2.1 s",
        said && low >= 2.0 && high <= 2.1);
  };
  waitRow("time-out, refused port", "Waiting time out!", refused);
  waitRow("time-out, no host (198.18.0.99)", "Waiting time out!", unreachable);
  waitRow("time-out, no route (198.19.0.1)", "Waiting time out!", noRoute);
  waitRow("reply wait, a PCS that never replies", batch::NoReplyMessage(QStringLiteral("1000")), noReply);
  return bench::g_allOk ? 0 : 1;
}
