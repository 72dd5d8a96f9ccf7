// "Send password": the check of the typed text against the unlock password setting, what
// it enables, and the unlock message that reaches a PCS listening on port 502 at control
// IDC_UPDATE_PCS_IP's address.
#include "app/KelvaneDlg.h"
#include "platform/Winsock.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/UnlockPassword.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPassword = "KLV204817";

// A PCS on port 502 at one address that notes, for each connection, every byte it receives
// and whether the tool has closed it. It sends nothing.
class ListeningPcs : public kelvane::test::RecordingPcs {
public:
  explicit ListeningPcs(const char* address) : RecordingPcs(address, Replies::Silent) {}
};

// The tool started with the unlock password set, and the update server's part played by
// enabling the password edit, as "Start update server" does once its server listens.
class UnlockRequest : public ::testing::Test {
protected:
  void SetUp() override { SetPasswordVariable(kPassword); }
  void TearDown() override {
    qunsetenv(unlock::kPasswordVariable);
    unlock::test_hooks::ReloadSetting();
    winsock::test_hooks::SetOfferedVersion(std::nullopt);
  }
  static void SetPasswordVariable(const char* value) {
    if (value) {
      qputenv(unlock::kPasswordVariable, value);
    } else {
      qunsetenv(unlock::kPasswordVariable);
    }
    unlock::test_hooks::ReloadSetting();
  }
  static void OpenPasswordEdit(CKelvaneDlg& dlg) { dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE); }
  static void Retype(DialogDriver& drv, const QString& text) {
    drv.Erase(IDC_PASSWORD);
    drv.Type(IDC_PASSWORD, text);
  }
  // Presses "Send password" and notes when its first message box appeared.
  static double PressAndTimeTheBox(DialogDriver& drv) {
    const auto start = Clock::now();
    auto shown = start;
    drv.OnBox([&](ModalBox&) { shown = Clock::now(); });
    drv.Click(IDC_SEND_PASSWORD);
    return std::chrono::duration<double>(shown - start).count();
  }
};

TEST_F(UnlockRequest, TextsThatDifferFromThePasswordEnableNothingAndSendNothing) {
  ListeningPcs pcs("127.0.20.1");
  ASSERT_TRUE(pcs.Listening());
  struct Case {
    const char* what;
    QString typed;
  };
  const Case cases[] = {
      {"letter case differs", QStringLiteral("klv204817")},
      {"only the last character differs", QStringLiteral("KLV204818")},
      {"one character more", QStringLiteral("KLV2048170")},
      {"one character less", QStringLiteral("KLV20481")},
      {"empty", QString()},
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.1");
    drv.SetIp(IDC_SERVER_IP, "10.1.2.3");
    OpenPasswordEdit(dlg);
    drv.Type(IDC_PASSWORD, QStringLiteral("x"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Retype(drv, c.typed);
      ASSERT_TRUE(drv.IsEnabled(IDC_SEND_PASSWORD));
      const int startups = winsock::StartupCount();
      drv.ClearBoxes();
      drv.Click(IDC_SEND_PASSWORD);
      EXPECT_EQ(drv.BoxTexts(), QStringList{"Wrong password!"});
      if (!drv.Boxes().empty()) {
        EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::NoIcon);
      }
      EXPECT_FALSE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
      EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "10.1.2.3");  // no network start-up, so no refresh
      EXPECT_EQ(winsock::StartupCount(), startups);
    }
  });
  EXPECT_TRUE(pcs.Connections().empty());
}

TEST_F(UnlockRequest, MatchingPasswordSendsPasswordAndPcAddressAndClosesAfterTheMessage) {
  ListeningPcs pcs("127.0.20.2");
  ASSERT_TRUE(pcs.Listening());
  char hostName[256] = {};
  ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
  const std::string expected = std::string(kPassword) + kelvane::test::kPcAddress;

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  ::testing::internal::CaptureStdout();
  drv.Run([&] {
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.2");
    drv.SetIp(IDC_SERVER_IP, "10.1.2.3");
    OpenPasswordEdit(dlg);
    drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
    const int startups = winsock::StartupCount();
    // Two presses: each has a connection of its own, closed only once its message is gone.
    for (std::size_t press = 1; press <= 2; ++press) {
      SCOPED_TRACE(press);
      drv.OnBox([&](ModalBox& box) {
        EXPECT_EQ(box.text, "Password sent successful！");
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
        EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
        ASSERT_TRUE(pcs.WaitFor(
            [&](const auto& c) { return c.size() == press && c.back().received.size() >= expected.size(); }));
        // Still open while the message is on screen.
        EXPECT_FALSE(pcs.WaitFor([](const auto& c) { return c.back().closedByTool; }, 200));
        box.Ok();
      });
      drv.Click(IDC_SEND_PASSWORD);
      ASSERT_TRUE(pcs.WaitFor([&](const auto& c) { return c.size() == press && c.back().closedByTool; }));
      const std::string received = pcs.Connections().back().received;
      EXPECT_EQ(received, expected);  // exactly: no zero byte, nothing behind the address
      // Each press starts the sockets layer twice and releases it once.
      EXPECT_EQ(winsock::StartupCount(), startups + static_cast<int>(press));
    }
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = "hostname=" + std::string(hostName) + "\n";
  EXPECT_EQ(out, line + line);
  EXPECT_EQ(drv.Boxes().size(), 2u);
  // The password itself is shown nowhere.
  for (const QString& text : drv.BoxTexts()) EXPECT_FALSE(text.contains(QString::fromLatin1(kPassword)));
}

TEST_F(UnlockRequest, MatchingPasswordWithNoPcsEnablesChooseFirmwareAndWaitsOut) {
  struct Case {
    const char* what;
    const char* address;
  };
  const Case cases[] = {
      {"no host at the address", kelvane::test::kUnreachableAddress},
      {"nothing listens on port 502", "127.0.20.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    double seconds = 0;
    bool enabledWhileShown = false;
    int startups = 0;
    drv.Run([&] {
      drv.SetIp(IDC_UPDATE_PCS_IP, c.address);
      OpenPasswordEdit(dlg);
      drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
      startups = winsock::StartupCount();
      const auto start = Clock::now();
      drv.OnBox([&](ModalBox&) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        enabledWhileShown = drv.IsEnabled(IDC_CHOOSE_FIRMWARE);
      });
      drv.Click(IDC_SEND_PASSWORD);
      EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
    });
    EXPECT_EQ(drv.BoxTexts(), QStringList{"Waiting time out!"});
    EXPECT_TRUE(enabledWhileShown);
    // Stamped before the press and once the box is there: never shorter than the 2-second
    // wait, with 0.7 s of room for the rest of the handler on a loaded machine.
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 2.7);
    EXPECT_EQ(winsock::StartupCount(), startups);
  }
}

TEST_F(UnlockRequest, NetworkStartUpFailureStillEnablesChooseFirmware) {
  ListeningPcs pcs("127.0.20.3");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.3");
    OpenPasswordEdit(dlg);
    drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
    winsock::test_hooks::SetOfferedVersion(MAKEWORD(2, 1));
    const int startups = winsock::StartupCount();
    drv.Click(IDC_SEND_PASSWORD);
    EXPECT_EQ(winsock::StartupCount(), startups);
    EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
  });
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Failed to load socket library"});
  EXPECT_TRUE(pcs.Connections().empty());
}

TEST_F(UnlockRequest, SettingsMadeOfTheFirstAndLastLettersAndDigitsAreTaken) {
  ListeningPcs pcs("127.0.20.5");
  ASSERT_TRUE(pcs.Listening());
  std::size_t press = 0;
  for (const char* setting : {"AAA000000", "ZZZ999999"}) {
    SCOPED_TRACE(setting);
    SetPasswordVariable(setting);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.5");
      OpenPasswordEdit(dlg);
      drv.Type(IDC_PASSWORD, QString::fromLatin1(setting));
      drv.Click(IDC_SEND_PASSWORD);
      EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
    });
    EXPECT_EQ(drv.BoxTexts(), QStringList{"Password sent successful！"});
    ++press;
    ASSERT_TRUE(pcs.WaitFor([&](const auto& c) { return c.size() == press && c.back().closedByTool; }));
    EXPECT_EQ(pcs.Connections().back().received, std::string(setting) + kelvane::test::kPcAddress);
  }
}

#ifndef _WIN32  // the PCS times its reset by the tool's system call in /proc, Linux's
// A PCS that takes the connection and resets it before the message goes out: the one send
// fails, and the tool says so instead of claiming success.
TEST_F(UnlockRequest, APcsThatResetsTheConnectionGetsFailedToSendPassword) {
  const int listener = kelvane::test::ListenTcp("127.0.20.5", kelvane::test::kPcsPort);
  ASSERT_GE(listener, 0);
  // Standard output goes into a full pipe, so the tool waits at its "hostname=" line until
  // the PCS has reset the connection; the pipe is drained then.
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  std::fflush(stdout);
  const int savedStdout = ::dup(STDOUT_FILENO);
  ::dup2(pipeFds[1], STDOUT_FILENO);
  ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, 'x');
  while (::write(pipeFds[1], fill.data(), fill.size()) > 0) {}
  ::fcntl(pipeFds[1], F_SETFL, 0);
  std::string output;
  const std::string toolThread = "/proc/self/task/" + std::to_string(::getpid()) + "/syscall";
  std::thread pcs([&] {
    // The connection was made (the system took it into the queue) and the tool writes its
    // line: now is the time for the reset.
    const std::string writing = std::to_string(SYS_write) + " 0x1 ";
    for (int i = 0; i < 1000; ++i) {
      std::ifstream call(toolThread);
      std::string line;
      std::getline(call, line);
      if (line.rfind(writing, 0) == 0) break;
      std::this_thread::sleep_for(10ms);
    }
    pollfd pending{listener, POLLIN, 0};
    if (::poll(&pending, 1, 0) == 1) {
      const int connection = ::accept(listener, nullptr, nullptr);
      const linger abort{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(connection);
    }
    std::this_thread::sleep_for(200ms);
    char buffer[4096];
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (output.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) == 1) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
  });

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.5");
    OpenPasswordEdit(dlg);
    drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
    drv.Click(IDC_SEND_PASSWORD);
    EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
  });
  pcs.join();
  std::fflush(stdout);
  ::dup2(savedStdout, STDOUT_FILENO);
  ::close(savedStdout);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(listener);
  EXPECT_NE(output.find("hostname="), std::string::npos);
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Failed to send password!"});
}
#endif

TEST_F(UnlockRequest, MissingOrMalformedSettingSaysSoAndDoesNothingElse) {
  ListeningPcs pcs("127.0.20.4");
  ASSERT_TRUE(pcs.Listening());
  struct Case {
    const char* what;
    const char* value;  // nullptr: not set at all
    QString typed;
    const char* fault;  // what the message says is wrong; nullptr: not set
  };
  const Case cases[] = {
      {"not set", nullptr, QString::fromLatin1(kPassword), nullptr},
#ifdef _WIN32  // Windows' C library keeps no empty variable: setting one to "" removes it
      {"empty", "", QString(), nullptr},
#else
      {"empty", "", QString(), "it is empty"},
#endif
      {"small letters", "klv204817", QStringLiteral("klv204817"), "character 1 is not a capital letter A-Z"},
      {"a digit short", "KLV20481", QStringLiteral("KLV20481"), "it is 8 bytes long instead of 9"},
      {"a digit more", "KLV2048170", QStringLiteral("KLV2048170"), "it is 10 bytes long instead of 9"},
      {"two letters", "KL2048170", QStringLiteral("KL2048170"), "character 3 is not a capital letter A-Z"},
      {"four letters", "KLVA04817", QStringLiteral("KLVA04817"), "character 4 is not a digit 0-9"},
      {"a blank in front", " KLV20481", QStringLiteral(" KLV20481"), "character 1 is not a capital letter A-Z"},
      {"a letter among the digits", "KLV20481X", QStringLiteral("KLV20481X"), "character 9 is not a digit 0-9"},
      {"'@', just before A", "@LV204817", QStringLiteral("@LV204817"), "character 1 is not a capital letter A-Z"},
      {"'[', just after Z", "KL[204817", QStringLiteral("KL[204817"), "character 3 is not a capital letter A-Z"},
      {"'/', just before 0", "KLV20481/", QStringLiteral("KLV20481/"), "character 9 is not a digit 0-9"},
      {"':', just after 9", "KLV:04817", QStringLiteral("KLV:04817"), "character 4 is not a digit 0-9"},
      {"a full-width digit", "KLV20481\xEF\xBC\x97", QString::fromLatin1(kPassword),
       "it is 11 bytes long instead of 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting is read at start-up, and a malformed one is warned about then.
    ::testing::internal::CaptureStderr();
    SetPasswordVariable(c.value);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    const QString message =
        c.fault ? QStringLiteral(
                      "Unlock password setting is malformed: %1. KELVANE_UNLOCK_PASSWORD must be three "
                      "capital letters followed by six digits.")
                      .arg(QString::fromLatin1(c.fault))
                : QStringLiteral("Unlock password is not set: start the tool with KELVANE_UNLOCK_PASSWORD set to it.");
    EXPECT_EQ(warning, c.fault ? "kelvane: warning: " + message.toStdString() + "\n" : "");

    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    ::testing::internal::CaptureStdout();
    drv.Run([&] {
      drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.20.4");
      drv.SetIp(IDC_SERVER_IP, "10.1.2.3");
      OpenPasswordEdit(dlg);
      drv.Type(IDC_PASSWORD, QStringLiteral("x"));
      Retype(drv, c.typed);
      drv.Click(IDC_SEND_PASSWORD);
      drv.Click(IDC_SEND_PASSWORD);  // each press says it again
      EXPECT_FALSE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));
      EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "10.1.2.3");
    });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(drv.BoxTexts(), QStringList({message, message}));
    // The value itself is never repeated.
    if (c.value && *c.value) {
      EXPECT_FALSE(message.contains(QString::fromUtf8(c.value)));
      EXPECT_EQ(warning.find(c.value), std::string::npos);
    }
  }
  EXPECT_TRUE(pcs.Connections().empty());
}

}  // namespace
