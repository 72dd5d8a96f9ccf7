// "Connect" and the PCS link: the timed connect to control IDC_BATCH_PCS_IP's address on port 502, what
// a success and each failure show, and which connection a batch then uses. The PCS is a
// small echo peer on its own thread (a write-single-register reply is the echo of the
// request).
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/PcsLink.h"
#include "platform/DialogWindow.h"
#include "platform/Winsock.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/LiveWindow.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>
#include <QListWidget>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A PCS on port 502 at one address: accepts every connection, echoes what it receives, and
// notes what each connection carried and whether the tool closed it.
class EchoPcs : public kelvane::test::RecordingPcs {
public:
  explicit EchoPcs(const char* address) : RecordingPcs(address, Replies::Echo) {}
};

// Every test starts with no link and in a folder of its own (for default.ini).
class PcsLink : public kelvane::test::NoLinkInOwnFolder {
protected:
  void TearDown() override {
    winsock::test_hooks::SetOfferedVersion(std::nullopt);
    NoLinkInOwnFolder::TearDown();
  }
  // Presses a button and notes when the first message box of that press appeared.
  static double PressAndTimeTheBox(DialogDriver& drv, int id) {
    const auto start = Clock::now();
    auto shown = start;
    drv.OnBox([&](ModalBox&) { shown = Clock::now(); });
    drv.Click(id);
    return std::chrono::duration<double>(shown - start).count();
  }
};

const QByteArray kOnePair = "300\n1000\n";
const std::string kOneRequest("\x00\x00\x00\x00\x00\x06\x01\x06\x01\x2C\x03\xE8", 12);

TEST_F(PcsLink, ConnectToAnAcceptingPcsEnablesBatchSettingSilently) {
  // The loopback range and the device side of the test network.
  for (const char* address : {"127.0.10.1", kelvane::test::kDeviceAddress}) {
    SCOPED_TRACE(address);
    EchoPcs pcs(address);
    ASSERT_TRUE(pcs.Listening());
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      drv.SetIp(IDC_BATCH_PCS_IP, address);
      drv.SetIp(IDC_SERVER_IP, "10.1.2.3");
      const int startups = winsock::StartupCount();
      drv.Click(IDC_CONNECT);
      EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
      EXPECT_TRUE(drv.Lines().isEmpty());
      EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);  // refreshed by the network start-up
      EXPECT_EQ(winsock::StartupCount(), startups + 1);             // that start-up stays in place
      EXPECT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 1; }));

      // The link is a blocking socket that sends each request at once.
      ASSERT_TRUE(g_pcsLink.IsOpen());
#ifndef _WIN32  // Windows keeps no readable record of a socket's blocking mode
      EXPECT_EQ(::fcntl(g_pcsLink.Handle(), F_GETFL) & O_NONBLOCK, 0);
#endif
      int noDelay = 0;
      socklen_t size = sizeof noDelay;
      ASSERT_EQ(::getsockopt(g_pcsLink.Handle(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &size),
                0);
      EXPECT_NE(noDelay, 0);
    });
    EXPECT_TRUE(drv.Boxes().empty()) << drv.BoxTexts().join('|').toStdString();
    g_pcsLink.Close();
  }
}

TEST_F(PcsLink, RefusedAndUnreachablePcsBothEndAsWaitingTimeOut) {
  struct Case {
    const char* what;
    const char* address;
  };
  const Case cases[] = {
      {"nothing listens on port 502", "127.0.10.99"},
      {"no host at the address", kelvane::test::kUnreachableAddress},
      {"no route to the address: connect fails at once", kelvane::test::kNoRouteAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    double seconds = 0;
    int startups = 0;
    drv.Run([&] {
      drv.SetIp(IDC_BATCH_PCS_IP, c.address);
      startups = winsock::StartupCount();
      seconds = PressAndTimeTheBox(drv, IDC_CONNECT);
      EXPECT_FALSE(drv.IsEnabled(IDC_BATCH_SETTING));
      EXPECT_TRUE(drv.Lines().isEmpty());
    });
    ASSERT_EQ(drv.Boxes().size(), 1u);
    EXPECT_EQ(drv.Boxes()[0].text, "Waiting time out!");
    EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::NoIcon);
    // The whole wait of 2 seconds, never the failure at once. Both stamps lie outside the
    // wait (before the press, after the box appeared), so the figure is never shorter than
    // the wait: the lower bound holds for any correct run, and a wait of 2.7 s or more always
    // fails the upper one, which leaves 0.7 s for the rest of the handler on a loaded machine.
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 2.7);
    EXPECT_EQ(winsock::StartupCount(), startups);  // released again
    EXPECT_FALSE(g_pcsLink.IsOpen());
    // The handle of the socket that was closed, neither 0 nor INVALID_SOCKET.
    EXPECT_NE(g_pcsLink.Handle(), winsock::SOCKET{0});
    EXPECT_NE(g_pcsLink.Handle(), winsock::INVALID_SOCKET);
  }
}

// During the wait the dialog repaints when the window system asks it to, but a click waits
// (and is dropped once the message box blocks the dialog), and so does a target that
// connects to the update server.
TEST_F(PcsLink, DialogRepaintsButTakesNoClickDuringTheConnectWait) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  kelvane::test::PeerSocket target = kelvane::test::kNoPeerSocket;
  Clock::time_point pressed, joined;
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);  // the update server listens
    QObject::connect(qobject_cast<QListWidget*>(drv.Widget(IDC_ACTIVITY))->model(), &QAbstractItemModel::rowsInserted,
                     [&] { joined = Clock::now(); });
    kelvane::test::HandlerEventLog events(dlg.GetDialogWindow(), drv.Widget(IDC_ACTIVITY));
    drv.SetIp(IDC_BATCH_PCS_IP, kelvane::test::kUnreachableAddress);
    target = kelvane::test::ConnectTcp(kelvane::test::kPcAddress, 6000, 2s, kelvane::test::kDeviceAddress);
    // Queued before the press, taken only once the handler lets the thread take events.
    kelvane::test::QueueExpose(dlg.GetDialogWindow());
    kelvane::test::QueueClick(drv.Widget(IDC_ACTIVITY));
    events.Mark();
    pressed = Clock::now();
    drv.Click(IDC_CONNECT);
    EXPECT_TRUE(events.boxShown);
    EXPECT_GE(events.paints, 1);
    EXPECT_EQ(events.presses, 0);
    // The same click, with no wait running, does reach the list.
    const int before = events.pressesInAll;
    kelvane::test::QueueClick(drv.Widget(IDC_ACTIVITY));
    EXPECT_TRUE(DialogDriver::WaitUntil([&] { return events.pressesInAll > before; }));
    // The target's join line comes once the wait is over.
    EXPECT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().size() == 1; }));
    EXPECT_EQ(drv.Lines(), QStringList{QString(kelvane::test::kDeviceAddress) + "join"});
  });
  ASSERT_NE(target, kelvane::test::kNoPeerSocket);
  kelvane::test::CloseSocket(target);
  EXPECT_GE(joined - pressed, 1900ms);  // not before the wait was over
  EXPECT_EQ(drv.BoxTexts(), (QStringList{"Server established, waiting for connection…！", "Waiting time out!"}));
}

TEST_F(PcsLink, BlankFieldCountsAsZero) {
  EchoPcs pcs("127.0.10.3");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127..10.3");
    ASSERT_EQ(drv.Ip(IDC_BATCH_PCS_IP), "127..10.3");
    drv.Click(IDC_CONNECT);
    EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    EXPECT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 1; }));
  });
  EXPECT_TRUE(drv.Boxes().empty()) << drv.BoxTexts().join('|').toStdString();
}

TEST_F(PcsLink, SecondConnectClosesTheFirstAndTheBatchUsesTheSecond) {
  EchoPcs pcs("127.0.10.4");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kOnePair);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.4");
    drv.Click(IDC_CONNECT);
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 2 && c[0].closedByTool; }));
    drv.Click(IDC_BATCH_SETTING);
    ASSERT_TRUE(pcs.WaitFor([](const auto& c) { return c[1].received.size() == 12; }));
    const auto connections = pcs.Connections();
    EXPECT_EQ(connections[0].received, "");
    EXPECT_EQ(connections[1].received, kOneRequest);
    EXPECT_FALSE(connections[1].closedByTool);
  });
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Parameter setting complete"});
}

#ifndef _WIN32  // descriptor numbers are POSIX's: Windows' sockets are handles
// After a long run the tool's sockets are numbered past 1024 (the end of the POSIX
// descriptor bitmap): Connect and a batch work there as anywhere else.
TEST_F(PcsLink, ConnectAndBatchWorkOnASocketNumberedPast1024) {
  EchoPcs pcs("127.0.10.8");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kOnePair);
  const kelvane::test::LowDescriptorsTaken taken(1024);
  if (!taken.Holds()) GTEST_SKIP() << "the hard limit on open descriptors leaves no room above 1024";
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.8");
    drv.Click(IDC_CONNECT);
    EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    ASSERT_TRUE(g_pcsLink.IsOpen());
    EXPECT_GE(g_pcsLink.Handle(), 1024);
    drv.Click(IDC_BATCH_SETTING);
    EXPECT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 1 && c[0].received == kOneRequest; }));
  });
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Parameter setting complete"});
  g_pcsLink.Close();
}
#endif

TEST_F(PcsLink, FailedConnectAfterAGoodOneLeavesBatchSettingEnabledWithNoLink) {
  EchoPcs pcs("127.0.10.5");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kOnePair);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.5");
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.98");  // refused
    drv.Click(IDC_CONNECT);
    EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    // The connection that the attempt replaced is closed, not left behind.
    EXPECT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 1 && c[0].closedByTool; }));
    drv.Click(IDC_BATCH_SETTING);
    EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
  });
  ASSERT_EQ(drv.Boxes().size(), 2u);
  EXPECT_EQ(drv.Boxes()[0].text, "Waiting time out!");
  EXPECT_EQ(drv.Boxes()[1].text, "Not connected to PCS: press Connect first.");
  EXPECT_EQ(drv.Boxes()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(pcs.Connections()[0].received, "");
}

TEST_F(PcsLink, NetworkStartUpFailureCreatesNoSocketAndKeepsTheLink) {
  EchoPcs pcs("127.0.10.6");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kOnePair);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.6");
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(g_pcsLink.IsOpen());
    const winsock::SOCKET link = g_pcsLink.Handle();

    winsock::test_hooks::SetOfferedVersion(MAKEWORD(2, 1));
    const int startups = winsock::StartupCount();
    drv.Click(IDC_CONNECT);
    winsock::test_hooks::SetOfferedVersion(std::nullopt);
    EXPECT_EQ(winsock::StartupCount(), startups);
    // No new socket took its place, so the link is still the one made before.
    EXPECT_EQ(g_pcsLink.Handle(), link);
    EXPECT_TRUE(g_pcsLink.IsOpen());
    drv.Click(IDC_BATCH_SETTING);
    EXPECT_TRUE(pcs.WaitFor([](const auto& c) { return c.size() == 1 && c[0].received == kOneRequest; }));
  });
  ASSERT_EQ(drv.Boxes().size(), 2u);
  EXPECT_EQ(drv.Boxes()[0].text, "Failed to load socket library");
  EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(drv.Boxes()[1].text, "Parameter setting complete");
}

#ifndef _WIN32  // the refusal is a seccomp filter, Linux's
// Makes every new IPv4 TCP socket of this process fail as if no descriptor were left; the
// netlink and local sockets that the rest of the program uses are not touched.
bool RefuseTcpSockets() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

// Runs in a process of its own (the filter cannot be taken back): a socket that cannot be
// created is reported, the link then holds INVALID_SOCKET, and a batch says so.
TEST_F(PcsLink, SocketThatCannotBeCreatedIsReportedAndLeavesNoLink) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteBatchFile(kOnePair);
  EXPECT_EXIT(
      {
        if (!RefuseTcpSockets()) _exit(3);
        CKelvaneDlg dlg;
        DialogDriver drv(dlg);
        bool ok = true;
        const auto check = [&](bool condition, const char* what) {
          if (!condition) std::fprintf(stderr, "failed: %s\n", what);
          ok = ok && condition;
        };
        drv.Run([&] {
          drv.SetIp(IDC_BATCH_PCS_IP, "127.0.10.7");
          dlg.GetDlgItem(IDC_BATCH_SETTING)->EnableWindow(TRUE);  // as after an earlier good Connect
          const int startups = winsock::StartupCount();
          drv.Click(IDC_CONNECT);
          check(winsock::StartupCount() == startups, "the start-up is released");
          check(g_pcsLink.Handle() == winsock::INVALID_SOCKET, "the link holds INVALID_SOCKET");
          check(drv.IsEnabled(IDC_BATCH_SETTING), "Batch setting stays as it was");
          drv.Click(IDC_BATCH_SETTING);
        });
        check(drv.BoxTexts() ==
                  QStringList({"Failed to create monitoring socket!", "Not connected to PCS: press Connect first."}),
              qPrintable(drv.BoxTexts().join('|')));
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
