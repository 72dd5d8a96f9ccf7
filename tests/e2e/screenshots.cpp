// Makes the README's screenshots: the dialog during a firmware transfer and during a batch,
// against kelvane-sim. Runs under Xvfb inside the test namespace (tools/screenshots.sh);
// the pictures are taken from outside the program with ImageMagick's `import`, so they show
// exactly what the X server shows.
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"
#include "update/UnlockPassword.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;
using kelvane::test::SimProcess;

namespace {

constexpr const char* kPassword = "KEL123456";
constexpr const char* kSim = "127.0.0.2";
QString g_outDir;

void Capture(const char* name) {
  const QString command = QStringLiteral("import -window root '%1/%2.raw.png'").arg(g_outDir, name);
  if (std::system(command.toLocal8Bit().constData()) != 0) std::fprintf(stderr, "import failed for %s\n", name);
}

// A second target that reads slowly, so that a transfer takes long enough to be seen.
// Halfway through the file it takes the picture of the transfer.
void SlowTarget(std::atomic<bool>& connected, qint64 fileSize) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 16384;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, kelvane::test::kDeviceAddress, &from.sin_addr);
  inet_pton(AF_INET, kelvane::test::kPcAddress, &to.sin_addr);
  to.sin_port = htons(6000);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
  connected = true;
  char buffer[8192];
  qint64 total = 0;
  bool shot = false;
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  while (total < fileSize) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    total += n;
    if (!shot && total >= fileSize * 11 / 20) {
      QThread::msleep(300);
      Capture("transfer");
      shot = true;
    }
    QThread::usleep(700);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  setenv("KELVANE_UNLOCK_PASSWORD", kPassword, 1);
  unlock::test_hooks::ReloadSetting();
  SimProcess sim(KELVANE_SIM_PATH,
                 {"--listen", kSim, "--hmi-source", kelvane::test::kDeviceAddress, "--idle-ms", "300"},
                 {{"KELVANE_UNLOCK_PASSWORD", kPassword}});
  if (!sim.WaitForLine("PCS listening", 5000)) return 1;

  const QString firmware = g_outDir + "/tmv5-45h-demo.bin";
  {
    QByteArray bytes(24 * 1024 * 1024, 0);
    std::mt19937 random(1);
    for (char& c : bytes) c = static_cast<char>(random());
    QFile f(firmware);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(bytes);
  }
  QFile batch("default.ini");
  if (!batch.open(QIODevice::WriteOnly)) return 1;
  for (int i = 0; i < 30; ++i) batch.write(QString("%1\r\n%2\r\n").arg(4100 + i).arg(500 + i).toLatin1());
  batch.close();

  int status = 0;
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);
    drv.SetIp(IDC_UPDATE_PCS_IP, kSim);
    drv.Type(IDC_PASSWORD, kPassword);
    drv.OnBox([&](ModalBox& box) {
      DialogDriver::WaitUntil([&] { return drv.Lines().size() >= 1; }, 5000);
      box.Ok();
    });
    drv.Click(IDC_SEND_PASSWORD);
    drv.OnBox([&](ModalBox& box) { box.ChooseFile(firmware); });
    drv.Click(IDC_CHOOSE_FIRMWARE);
    drv.Click(IDC_UPDATE_NOW);
    if (!DialogDriver::WaitUntil([&] { return drv.Lines().filter("OK ").size() == 1; }, 5000)) {
      std::fprintf(stderr, "no status line from the simulated HMI\n");
      status = 2;
      return;
    }

    // The same file again, with a second, slow target: the picture is taken halfway.
    std::atomic<bool> connected = false;
    std::thread slow(SlowTarget, std::ref(connected), QFileInfo(firmware).size());
    DialogDriver::WaitUntil([&] { return connected && drv.Lines().filter("join").size() == 2; }, 5000);
    drv.Click(IDC_UPDATE_NOW);
    slow.join();
    DialogDriver::WaitUntil([&] { return drv.Lines().filter("OK ").size() == 2; }, 5000);

    drv.SetIp(IDC_BATCH_PCS_IP, kSim);
    drv.Click(IDC_CONNECT);
    if (!drv.IsEnabled(IDC_BATCH_SETTING)) {
      std::fprintf(stderr, "Connect failed: %s\n", qPrintable(drv.BoxTexts().join('|')));
      status = 3;
      return;
    }
    // About a third of the way through the pairs; the dialog repaints while the batch runs.
    std::thread during([] {
      QThread::msleep(1200);
      Capture("batch");
    });
    drv.Click(IDC_BATCH_SETTING);
    during.join();
  });
  std::remove(firmware.toLocal8Bit().constData());
  return status;
}
