// The send stall limit at its usual value, which the README gives: a target that takes
// nothing of the firmware stream for 30 seconds counts as lost, and "UPDATE NOW" then says
// "Connection down!". (The other tests shorten the limit through the test hook.)
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/ServerSocket.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

using Clock = std::chrono::steady_clock;

TEST(SendStallLimit, ATargetThatTakesNothingIsGivenUpAfter30Seconds) {
  // Far more than the buffers of a connection hold; sparse where the file system allows.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("fw.bin");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(64 << 20));
  }

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  double seconds = 0;
  kelvane::test::PeerSocket silent = kelvane::test::kNoPeerSocket;
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);  // the update server, at the PC's address
    ASSERT_FALSE(drv.IsEnabled(IDC_START_SERVER)) << drv.BoxTexts().join('|').toStdString();
    // A target that connects and never reads.
    silent = kelvane::test::ConnectTcp(kelvane::test::kPcAddress, 6000, std::chrono::seconds(2),
                                       kelvane::test::kDeviceAddress);
    ASSERT_NE(silent, kelvane::test::kNoPeerSocket);
    ASSERT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().contains("198.18.0.2join"); }));
    dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
    drv.OnBox([&](ModalBox& box) { box.ChooseFile(path); });
    drv.Click(IDC_CHOOSE_FIRMWARE);

    // Stamped before the press and once the message is seen, so the figure is never shorter
    // than the stall itself. Above it: the stall is looked at every eighth of the limit
    // (3.75 s), and 2 s of room for filling the buffers on a loaded machine.
    const auto start = Clock::now();
    drv.OnBox([&](ModalBox&) { seconds = std::chrono::duration<double>(Clock::now() - start).count(); });
    drv.Click(IDC_UPDATE_NOW);
  });
  if (silent != kelvane::test::kNoPeerSocket) kelvane::test::CloseSocket(silent);
  g_updateServer.reset();
  ASSERT_EQ(drv.Boxes().size(), 3u);  // the server's, the file dialog, the outcome
  EXPECT_EQ(drv.Boxes()[2].text, "Connection down!");
  EXPECT_GE(seconds, 30.0);
  EXPECT_LT(seconds, 36.0);
}

}  // namespace
