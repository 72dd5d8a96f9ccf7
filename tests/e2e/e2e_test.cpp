// The two roads of the tool from the first click to the last line, through the real dialog,
// against kelvane-sim playing the PCS and its HMI.
#include "app/KelvaneDlg.h"
#include "platform/DialogWindow.h"
#include "platform/IpAddressWidget.h"
#include "platform/SessionLog.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/UnlockPassword.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <random>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;
using kelvane::test::SimProcess;

namespace {

constexpr const char* kPassword = "KEL123456";
constexpr const char* kSimAddress = "127.0.0.2";

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("KELVANE_UNLOCK_PASSWORD", kPassword);
    unlock::test_hooks::ReloadSetting();
    ASSERT_TRUE(m_dir.Enter());
  }

  std::unique_ptr<SimProcess> StartSim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--listen", kSimAddress});
    auto sim = std::make_unique<SimProcess>(KELVANE_SIM_PATH, args,
                                            SimProcess::Environment{{"KELVANE_UNLOCK_PASSWORD", kPassword}});
    EXPECT_TRUE(sim->WaitForLine("PCS listening", 5000)) << sim->Output();
    return sim;
  }

  kelvane::test::WorkingFolder m_dir;
};

// Reads holding registers from the simulator with Modbus function 3, as a second client.
std::vector<int> ReadRegisters(int first, int count) {
  return kelvane::test::ReadHoldingRegisters(kSimAddress, first, count);
}

TEST_F(EndToEnd, FirmwareRoadDeliversTheExactFileAndShowsTheTargetsStatus) {
  auto sim = StartSim({"--hmi-source", kelvane::test::kDeviceAddress, "--idle-ms", "400"});
  // A firmware image of a few chunks and an odd tail.
  QByteArray firmware(3 * 4096 + 1234, '\0');
  std::mt19937 random(7);
  for (char& c : firmware) c = static_cast<char>(random());
  const QString path = m_dir.FilePath("tmv5-45h.bin");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(firmware);
  }
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex());

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    ASSERT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
    drv.Click(IDC_START_SERVER);
    EXPECT_TRUE(drv.IsEnabled(IDC_PASSWORD));

    drv.SetIp(IDC_UPDATE_PCS_IP, kSimAddress);
    drv.Type(IDC_PASSWORD, kPassword);
    drv.OnBox([&](ModalBox& box) {
      EXPECT_EQ(box.text, "Password sent successful！");
      // The HMI joins while the box is still open.
      EXPECT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().contains("198.18.0.2join"); }, 5000))
          << drv.Lines().join('|').toStdString() << "\n"
          << sim->Output();
      box.Ok();
    });
    drv.Click(IDC_SEND_PASSWORD);
    ASSERT_TRUE(sim->WaitForLine("unlock: password accepted, PC address 198.18.0.1", 1000)) << sim->Output();
    EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));

    drv.OnBox([&](ModalBox& box) { box.ChooseFile(path); });
    drv.Click(IDC_CHOOSE_FIRMWARE);
    EXPECT_EQ(drv.Text(IDC_FIRMWARE_PATH), path);
    drv.Click(IDC_UPDATE_NOW);
    EXPECT_EQ(drv.Lines().mid(1),
              (QStringList{"Binary file sent successful!",
                           "Please wait HMI to enter home page, which indicates updating accomplished！"}));

    const auto report = sim->WaitForLine("hmi: target 1 received", 5000);
    ASSERT_TRUE(report) << sim->Output();
    EXPECT_NE(report->find(QString("received %1 bytes, sha256 %2").arg(firmware.size()).arg(sha).toStdString()),
              std::string::npos)
        << *report;
    const QString status = QString("OK %1 bytes").arg(firmware.size());
    EXPECT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().contains(status); }, 5000))
        << drv.Lines().join('|').toStdString();
  });
  EXPECT_EQ(drv.BoxTexts(),
            (QStringList{"Server established, waiting for connection…！", "Password sent successful！", ""}));
  EXPECT_NE(sim->Output().find("unlock"), std::string::npos);
  EXPECT_EQ(sim->Output().find(kPassword), std::string::npos);
}

// "Send password" goes to the address typed over the one shown, typed as a person does it: a
// click into the first field (showing 192), then the address. The unlock arrives there, and
// the session log knows of no other.
TEST_F(EndToEnd, UnlockGoesToTheAddressTypedIntoThePcsControl) {
  // Only what this case writes counts: where the program's cases share one process (under
  // Wine) the log holds the earlier cases' lines too.
  const qint64 logBefore = QFileInfo(sessionlog::Path()).size();
  auto sim = StartSim({"--hmi-source", kelvane::test::kDeviceAddress});
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDialogWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.GetDialogWindow()));
    drv.Click(IDC_START_SERVER);
    ASSERT_EQ(drv.Ip(IDC_UPDATE_PCS_IP), "192.168.1.10");
    QTest::mouseClick(qobject_cast<IpAddressWidget*>(drv.Widget(IDC_UPDATE_PCS_IP))->Field(0), Qt::LeftButton);
    for (const char k : std::string(kSimAddress)) QTest::keyClick(dlg.GetDialogWindow()->focusWidget(), k);
    // Nothing is sent unless the control gives the address typed.
    ASSERT_EQ(drv.Ip(IDC_UPDATE_PCS_IP), kSimAddress);
    drv.Type(IDC_PASSWORD, kPassword);
    drv.Click(IDC_SEND_PASSWORD);
    EXPECT_TRUE(sim->WaitForLine("unlock: password accepted", 5000)) << sim->Output();
  });
  EXPECT_EQ(drv.BoxTexts(),
            (QStringList{"Server established, waiting for connection…！", "Password sent successful！"}));
  QFile log(sessionlog::Path());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  ASSERT_TRUE(log.seek(logBefore));
  QStringList unlocks;
  for (const QByteArray& line : log.readAll().split('\n'))
    if (line.contains("unlock message")) unlocks << QString::fromUtf8(line);
  ASSERT_EQ(unlocks.size(), 1) << unlocks.join('\n').toStdString();
  EXPECT_TRUE(unlocks[0].endsWith(QStringLiteral("unlock message sent to PCS ") + kSimAddress))
      << unlocks[0].toStdString();
}

// Writes pairs register, value into .//default.ini.
void WriteBatchFile(const std::vector<std::pair<int, int>>& pairs) {
  ASSERT_TRUE(kelvane::test::WriteDefaultIni(kelvane::test::IniPairs(pairs)));
}

std::vector<std::pair<int, int>> SixtyPairs() {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 60; ++i) pairs.emplace_back(4100 + i, 1000 + 37 * i);
  return pairs;
}

TEST_F(EndToEnd, BatchRoadWritesEveryRegister) {
  auto sim = StartSim({});
  const auto pairs = SixtyPairs();
  WriteBatchFile(pairs);

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, kSimAddress);
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    drv.Click(IDC_BATCH_SETTING);
  });
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Parameter setting complete"});
  const std::vector<int> values = ReadRegisters(4100, 60);
  ASSERT_EQ(values.size(), 60u);
  for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(values[i], pairs[i].second) << "register " << pairs[i].first;
}

TEST_F(EndToEnd, BatchRoadStopsAtTheRefusedPairAndWritesNothingAfterIt) {
  // Register 4130 (pair 31) does not exist on this PCS.
  auto sim = StartSim({"--registers", "4100-4129,4131-4159"});
  const auto pairs = SixtyPairs();
  WriteBatchFile(pairs);

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, kSimAddress);
    drv.Click(IDC_CONNECT);
    drv.Click(IDC_BATCH_SETTING);
  });
  ASSERT_EQ(drv.Boxes().size(), 1u);
  EXPECT_EQ(drv.Boxes()[0].text, "4130Wrong register");
  EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::Warning);
  // The PCS refuses a read of 4130 as well, so the registers on either side are read apart.
  std::vector<int> values = ReadRegisters(4100, 30);
  const std::vector<int> after = ReadRegisters(4131, 29);
  ASSERT_EQ(values.size(), 30u);
  ASSERT_EQ(after.size(), 29u);
  values.push_back(0);
  values.insert(values.end(), after.begin(), after.end());
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i == 30) continue;
    EXPECT_EQ(values[i], i < 30 ? pairs[i].second : 0) << "register " << pairs[i].first;
  }
  EXPECT_EQ(sim->Output().find("write register 4131"), std::string::npos);
}

}  // namespace

namespace {

// The warning about a malformed password setting reaches a standard error that the parent
// redirected (on Windows, where the dialog has no console, by the program's own way there),
// once, and the window opens all the same: the program is still running after it.
TEST(Start, MalformedPasswordIsWarnedOnARedirectedStandardError) {
  SimProcess kelvane(KELVANE_APP_PATH, {}, {{"KELVANE_UNLOCK_PASSWORD", "abc123456"}, {"KELVANE_SESSION_LOG", "off"}});
  ASSERT_TRUE(kelvane.Started()) << kelvane.Output();
  const std::optional<std::string> line = kelvane.WaitForLine("warning", 30000);
  ASSERT_TRUE(line) << kelvane.Output();
  std::string text = *line;
  if (!text.empty() && text.back() == '\r') text.pop_back();  // a text stream's line end on Windows
  EXPECT_EQ(text,
            "kelvane: warning: Unlock password setting is malformed: character 1 is not a capital letter A-Z. "
            "KELVANE_UNLOCK_PASSWORD must be three capital letters followed by six digits.");
  EXPECT_FALSE(kelvane.WaitForExit(1000)) << kelvane.Output();
  kelvane.Send(kelvane::test::StopKind::Kill);
  kelvane.WaitForExit(10000);
  const std::vector<std::string> lines = kelvane.Lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("password") != l.npos; }), 1)
      << kelvane.Output();
}

#ifndef _WIN32  // a display and its variables are X11's and Wayland's: Windows' platform needs none
// Started where no window can be opened, the tool says so in one line, with what to do, and
// ends with status 1 (Qt alone would abort and advise reinstalling).
TEST(Start, WithoutADisplayOneLineAndStatusOne) {
  struct Case {
    const char* what;
    SimProcess::Environment env;
    std::string says;
  };
  const Case cases[] = {
      {"no display",
       {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
       "kelvane: no display to open the window on (DISPLAY is not set)"},
      {"a display that is not there",
       {{"DISPLAY", ":1987"}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
       "kelvane: the display :1987 cannot be opened"},
      {"a platform that Qt does not have",
       {{"QT_QPA_PLATFORM", "nonesuch"}},
       "kelvane: Qt's platform nonesuch (QT_QPA_PLATFORM) cannot be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimProcess kelvane(KELVANE_APP_PATH, {}, c.env);
    EXPECT_EQ(kelvane.WaitForExit(20000), 1) << kelvane.Output();
    ASSERT_EQ(kelvane.LineCount(), 1u) << kelvane.Output();
    EXPECT_EQ(kelvane.Lines()[0].rfind(c.says, 0), 0u) << kelvane.Output();
    EXPECT_NE(kelvane.Lines()[0].find("xvfb-run"), std::string::npos) << kelvane.Output();
  }
}
#endif

}  // namespace
