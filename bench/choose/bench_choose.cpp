// "Choose firmware" with a 1 GiB file: from the file dialog's OK to "UPDATE NOW" enabled,
// beside the same for a file of one byte, in the same run. The choice reads nothing of the
// file, so the two must be alike and well within the limit. The first stamp is taken just
// before the file dialog is accepted, the second once "UPDATE NOW" is seen enabled, so a
// figure is never shorter than what the handler took.
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/BenchTable.h"
#include "support/DialogDriver.h"

#include <QApplication>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

constexpr int kRounds = 21;
constexpr double kLimitMs = 50;

// A file of `size` bytes, written whole (not sparse), so that reading it would cost what
// reading a real image costs.
bool MakeFile(const std::string& path, long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(1 << 20, '\x5a');
  bool ok = true;
  for (long long left = size; ok && left > 0;) {
    const auto n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= static_cast<long long>(n);
  }
  return ::close(fd) == 0 && ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InTestNamespace()) return 2;
  QApplication app(argc, argv);
  const std::string big = "choose-1GiB.bin", tiny = "choose-1B.bin";
  if (!MakeFile(big, 1LL << 30) || !MakeFile(tiny, 1)) {
    std::fprintf(stderr, "cannot write the benchmark files in the working folder\n");
    return 1;
  }
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  std::vector<double> bigMs, tinyMs;
  drv.Run([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Alternating, so that both see the same state of the machine.
      for (const std::string& path : {big, tiny}) {
        dlg.GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(FALSE);
        dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
        const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
        Clock::time_point ok;
        drv.OnBox([&ok, file](ModalBox& box) {
          ok = Clock::now();
          box.ChooseFile(file);
        });
        drv.Click(IDC_CHOOSE_FIRMWARE);
        if (!drv.IsEnabled(IDC_UPDATE_NOW) || drv.Text(IDC_FIRMWARE_PATH) != file) return;
        (path == big ? bigMs : tinyMs).push_back(std::chrono::duration<double, std::milli>(Clock::now() - ok).count());
      }
    }
  });
  std::remove(big.c_str());
  std::remove(tiny.c_str());
  if (bigMs.size() != kRounds || tinyMs.size() != kRounds) {
    bench::Row("\"Choose firmware\" with a 1 GiB file", "the choice did not enable \"UPDATE NOW\"", "-", "-", false);
    return 1;
  }
  const double measured = Median(bigMs);
  bench::Row("\"Choose firmware\" with a 1 GiB file: file dialog's OK to \"UPDATE NOW\" enabled (median of " +
                 std::to_string(kRounds) + ")",
             bench::Format("%.2f ms", measured), bench::Format("a 1-byte file: %.2f ms", Median(tinyMs)),
             bench::Format("≤ %.0f ms", kLimitMs), measured <= kLimitMs);
  return bench::g_allOk ? 0 : 1;
}
