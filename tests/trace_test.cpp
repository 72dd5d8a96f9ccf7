// The trace on standard error: its switch, the Modbus frames of a batch (and stale bytes
// dropped before a request), and the unlock message with its password masked, all through
// the real dialog.
#include "platform/Trace.h"
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/UnlockPassword.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include <optional>
#include <string>

using kelvane::test::DialogDriver;

namespace {

constexpr const char* kPassword = "KLV204817";

// The trace lines of `err`, without their time stamps; every line must have one.
QStringList TraceLines(const std::string& err) {
  // Anchored at both ends, so a stamp counts only with three-digit milliseconds and nothing in
  // front of it; group 1 is what follows the word trace.
  static const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} trace (.*)$)"));
  QStringList lines;
  for (const QString& text : QString::fromStdString(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = line.match(text);
    // Other output on standard error is skipped. A trace line with a malformed stamp fails here
    // and also adds an empty string, so a comparison of the whole list fails too.
    if (text.contains(QLatin1String(" trace "))) {
      EXPECT_TRUE(match.hasMatch()) << text.toStdString();
      lines << match.captured(1);
    }
  }
  return lines;
}

class Trace : public kelvane::test::NoLinkInOwnFolder {
protected:
  void SetUp() override {
    NoLinkInOwnFolder::SetUp();
    // Turned on directly, whatever the environment says, so the cases need no variable set.
    trace::SetEnabled(true);
  }
  void TearDown() override {
    // The switch outlives a test; reading the environment again keeps SetUp's setting from
    // reaching later tests.
    trace::test_hooks::ReadEnvironmentAgain();
    NoLinkInOwnFolder::TearDown();
  }
};

TEST_F(Trace, OnOnlyWhenTheEnvironmentSaysOne) {
  struct Case {
    std::optional<const char*> value;
    bool on;
  };
  // Unset and empty are separate cases, and only the exact text 1 turns the trace on.
  const Case cases[] = {{std::nullopt, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.value) {
      qputenv(trace::kTraceVariable, *c.value);
    } else {
      qunsetenv(trace::kTraceVariable);
    }
    // Without this, the first case would still see the switch that SetUp turned on.
    trace::test_hooks::ReadEnvironmentAgain();
    EXPECT_EQ(trace::Enabled(), c.on);
  }
  // The last case leaves "yes" behind; it has to go before TearDown reads the environment.
  qunsetenv(trace::kTraceVariable);
}

// A PCS that echoes each request, and the first one twice: the copy is what a request finds
// waiting, and is dropped.
class DoubleEchoPcs : public kelvane::test::ServedListener {
public:
  // Serving starts in the constructor body, once m_first is initialised, and stops in the
  // destructor while the Received override and m_first still exist.
  explicit DoubleEchoPcs(const char* address) : ServedListener(address, kelvane::test::kPcsPort) { Start(); }
  ~DoubleEchoPcs() override { Stop(); }

private:
  void Received(std::size_t, kelvane::test::PeerSocket s, const char* data, std::size_t size) override {
    kelvane::test::SendAll(s, data, size);
    // The flag belongs to the listener, not to a connection, so just the first data received is
    // doubled.
    if (m_first) kelvane::test::SendAll(s, data, size);
    m_first = false;
  }
  bool m_first = true;
};

TEST_F(Trace, BatchFramesBothWaysAndTheStaleBytesDropped) {
  DoubleEchoPcs pcs("127.0.41.1");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kelvane::test::IniPairs({{300, 1000}, {4101, 65535}}));
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  ::testing::internal::CaptureStderr();
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.41.1");
    drv.Click(IDC_CONNECT);
    drv.Click(IDC_BATCH_SETTING);
  });
  const QStringList lines = TraceLines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Parameter setting complete"});
  // Header with transaction 0, protocol 0, length 6 and unit 1, then function 06 with register and
  // value: 300 is 01 2c, 1000 is 03 e8, 4101 is 10 05 and 65535 is ff ff. The length counts the
  // six bytes after it, which makes 12 in all.
  const QString first = "00 00 00 00 00 06 01 06 01 2c 03 e8", second = "00 00 00 00 00 06 01 06 10 05 ff ff";
  // The order matters: the extra copy is reported after the first answer and before the second
  // request goes out, and it carries the first request's bytes.
  EXPECT_EQ(lines, (QStringList{
                       "modbus 127.0.41.1:502 sent 12 bytes: " + first,
                       "modbus 127.0.41.1:502 received 12 bytes: " + first,
                       "modbus (stale, dropped) 127.0.41.1:502 received 12 bytes: " + first,
                       "modbus 127.0.41.1:502 sent 12 bytes: " + second,
                       "modbus 127.0.41.1:502 received 12 bytes: " + second,
                   }));
}

TEST_F(Trace, UnlockMessageWithThePasswordMasked) {
  kelvane::test::RecordingPcs pcs("127.0.41.2", kelvane::test::RecordingPcs::Replies::Silent);
  ASSERT_TRUE(pcs.Listening());
  qputenv(unlock::kPasswordVariable, kPassword);
  // Setting the variable is not enough: the setting is held in memory until it is reloaded.
  unlock::test_hooks::ReloadSetting();
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  ::testing::internal::CaptureStderr();
  drv.Run([&] {
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.41.2");
    dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
    drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
    drv.Click(IDC_SEND_PASSWORD);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Cleared ahead of the checks, so the password does not stay set for later tests.
  qunsetenv(unlock::kPasswordVariable);
  unlock::test_hooks::ReloadSetting();

  EXPECT_EQ(drv.BoxTexts(), QStringList{"Password sent successful！"});
  const QByteArray address(kelvane::test::kPcAddress);
  QString addressHex = QString::fromLatin1(address.toHex(' '));
  // One pair of asterisks stands for each of the nine password bytes, so the length stays true
  // while the address behind them is readable.
  EXPECT_EQ(TraceLines(err),
            QStringList{QStringLiteral("unlock 127.0.41.2:502 sent %1 bytes: ** ** ** ** ** ** ** ** ** %2")
                            .arg(QString::number(9 + address.size()), addressHex)});
  // In no form at all.
  EXPECT_EQ(err.find(kPassword), std::string::npos);
  // Searches the whole output, not just the trace lines, for the hex digits run together and then,
  // below, separated by blanks as in a traced frame.
  EXPECT_EQ(err.find(QByteArray(kPassword).toHex().toStdString()), std::string::npos);
  EXPECT_EQ(err.find(QByteArray(kPassword).toHex(' ').toStdString()), std::string::npos);
}

}  // namespace
