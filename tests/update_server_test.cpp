// The update server on the real dialog: starting it with "Start update server", targets
// that connect to it (plain blocking sockets from the device side, 198.18.0.2), their join
// lines and the lines of what they send, and the results of SendToAll and ReceiveFromAll.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/SocketTestHooks.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/ProcessFigures.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/ServerSocket.h"
#include "update/UnlockPassword.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using kelvane::test::DialogDriver;
using kelvane::test::kDeviceAddress;
using kelvane::test::kPcAddress;
using kelvane::test::ModalBox;
using namespace std::chrono_literals;

constexpr UINT kServerPort = 6000;
// The caption of the message boxes: the file name of this test program.
const QString kAppName = "update_server_test";

// A target: a plain blocking TCP client. It dials from the device side unless `from` is
// null. Reads give up after 5 seconds.
class Target {
public:
  explicit Target(const char* server = kPcAddress, const char* from = kDeviceAddress)
      : m_socket(kelvane::test::ConnectTcp(server, kServerPort, 5s, from)) {}
  ~Target() { Close(); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool Connected() const { return m_socket != kelvane::test::kNoPeerSocket; }
  bool Send(std::string_view bytes) const { return Connected() && kelvane::test::SendAll(m_socket, bytes); }
  // Exactly `count` bytes, or fewer when the connection ends or the time is up.
  std::string Read(size_t count) const {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (Connected() && got < count) {
      const long n = kelvane::test::ReceiveSome(m_socket, bytes.data() + got, count - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  void Close() {
    if (Connected()) kelvane::test::CloseSocket(m_socket);
    m_socket = kelvane::test::kNoPeerSocket;
  }
  // Closes with a reset instead of an orderly close.
  void Reset() {
    if (Connected()) kelvane::test::ResetAndClose(m_socket);
    m_socket = kelvane::test::kNoPeerSocket;
  }

private:
  kelvane::test::PeerSocket m_socket;
};

// True when a connection to port 6000 at `address` is taken (and then dropped again).
bool Listening(const char* address) {
  Target probe(address, nullptr);
  return probe.Connected();
}

class UpdateServer : public ::testing::Test {
protected:
  void TearDown() override {
    g_updateServer.reset();
    asyncsocket::test_hooks::SetInitFailure(false);
  }

  // Presses "Start update server" with `address` in control IDC_SERVER_IP; its message box is
  // recorded and closed.
  static void Start(DialogDriver& drv, const QString& address) {
    drv.SetIp(IDC_SERVER_IP, address);
    drv.Click(IDC_START_SERVER);
  }

  static bool WaitForLines(DialogDriver& drv, qsizetype count) {
    return DialogDriver::WaitUntil([&] { return drv.Lines().size() >= count; });
  }
};

TEST_F(UpdateServer, ListensAfterItsBoxAndAnnouncesATargetWhileTheBoxIsOpen) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    ASSERT_EQ(drv.Ip(IDC_SERVER_IP), kPcAddress);
    drv.OnBox([&](ModalBox& box) {
      // IDC_START_SERVER and IDC_PASSWORD change only once the box has been closed.
      EXPECT_TRUE(drv.IsEnabled(IDC_START_SERVER));
      EXPECT_FALSE(drv.IsEnabled(IDC_PASSWORD));
      Target target;
      ASSERT_TRUE(target.Connected());
      EXPECT_TRUE(WaitForLines(drv, 1));
      EXPECT_TRUE(box.IsOpen());
      box.Ok();
    });
    drv.Click(IDC_START_SERVER);
    ASSERT_EQ(drv.Boxes().size(), 1u);
    const ModalBox& box = drv.Boxes()[0];
    EXPECT_EQ(box.text, "Server established, waiting for connection…！");
    EXPECT_EQ(box.caption, kAppName);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_EQ(drv.Lines(), QStringList{"198.18.0.2join"});
    EXPECT_FALSE(drv.IsEnabled(IDC_START_SERVER));
    EXPECT_TRUE(drv.IsEnabled(IDC_PASSWORD));
    ASSERT_TRUE(g_updateServer);
    EXPECT_EQ(g_updateServer->m_pOwnerDlg, &dlg);
    EXPECT_EQ(g_updateServer->m_clientList.size(), 1u);
    EXPECT_EQ(g_updateServer->m_nAcceptCount, 1);
  });
}

TEST_F(UpdateServer, AFailedStartLeavesNothingOpenAndTheButtonReadyForAnotherTry) {
  struct Case {
    const char* name;
    QString address;
    std::function<void()> arrange;  // before the first press
    QString text;
    QString caption;  // empty: the application name
    QMessageBox::Icon icon;
  };
  kelvane::test::PeerSocket blocker = kelvane::test::kNoPeerSocket;
  const Case cases[] = {
      {"sockets layer cannot start", kPcAddress, [] { asyncsocket::test_hooks::SetInitFailure(true); },
       "WindowSocket initial failed!", "Send", QMessageBox::Critical},
      {"blank address", "", nullptr, "Please input server IP!", "", QMessageBox::NoIcon},
      {"not the PC's address", kelvane::test::kUnreachableAddress, nullptr, "Failed to establish server！", "",
       QMessageBox::NoIcon},
      {"all ones", "255.255.255.255", nullptr, "Failed to establish server！", "", QMessageBox::NoIcon},
      {"port taken", kPcAddress,
       [&] {
         blocker = kelvane::test::ListenTcp(kPcAddress, kServerPort, 1);
         ASSERT_NE(blocker, kelvane::test::kNoPeerSocket);
       },
       "Failed to establish server！", "", QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      if (c.arrange) c.arrange();
      Start(drv, c.address);
      ASSERT_EQ(drv.Boxes().size(), 1u);
      EXPECT_EQ(drv.Boxes()[0].text, c.text);
      EXPECT_EQ(drv.Boxes()[0].caption, c.caption.isEmpty() ? kAppName : c.caption);
      EXPECT_EQ(drv.Boxes()[0].icon, c.icon);
      EXPECT_TRUE(drv.IsEnabled(IDC_START_SERVER));
      EXPECT_FALSE(drv.IsEnabled(IDC_PASSWORD));
      EXPECT_FALSE(g_updateServer);
      if (blocker != kelvane::test::kNoPeerSocket) {
        kelvane::test::CloseSocket(blocker);
        blocker = kelvane::test::kNoPeerSocket;
      } else {
        EXPECT_FALSE(Listening(kPcAddress));
      }

      // The cause gone, the next press starts the server.
      asyncsocket::test_hooks::SetInitFailure(false);
      Start(drv, kPcAddress);
      ASSERT_EQ(drv.Boxes().size(), 2u);
      EXPECT_EQ(drv.Boxes()[1].text, "Server established, waiting for connection…！");
      EXPECT_FALSE(drv.IsEnabled(IDC_START_SERVER));
      EXPECT_TRUE(drv.IsEnabled(IDC_PASSWORD));
      Target target;
      EXPECT_TRUE(target.Connected());
      EXPECT_TRUE(WaitForLines(drv, 1));
    });
    g_updateServer.reset();
  }
}

TEST_F(UpdateServer, TheAllZeroAddressListensOnEveryInterface) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Start(drv, "0.0.0.0");
    ASSERT_EQ(drv.BoxTexts(), QStringList{"Server established, waiting for connection…！"});
    Target fromDevice(kPcAddress);
    Target overLoopback("127.0.0.1", nullptr);
    ASSERT_TRUE(fromDevice.Connected());
    ASSERT_TRUE(overLoopback.Connected());
    ASSERT_TRUE(WaitForLines(drv, 2));
    EXPECT_EQ(drv.Lines(), (QStringList{"198.18.0.2join", "127.0.0.1join"}));
  });
}

TEST_F(UpdateServer, EachReadOfATargetBecomesOneLine) {
  struct Case {
    const char* name;
    std::string sent;
    QStringList lines;
    bool chinese = false;  // decodes a GB18030 character
  };
  std::string bytes120;
  for (int i = 0; i < 120; ++i) bytes120 += static_cast<char>('A' + i % 26);
  const QString text120 = QString::fromLatin1(bytes120.data(), 120);
  const Case cases[] = {
      {"two letters", "OK", {"OK"}},
      {"120 bytes at once", bytes120, {text120.left(50), text120.mid(50, 50), text120.mid(100)}},
      {"leading zero byte", std::string("\0rest", 5), {""}},
      {"zero byte inside", std::string("AB\0CD", 5), {"AB"}},
      {"UTF-8", "温度 OK", {"温度 OK"}},
      {"GB18030", "\xCE\xC2\xB6\xC8 OK", {"温度 OK"}, true},
      {"GB18030, four-byte character", "\x81\x30\x81\x30!", {"\u0080!"}, true},
      {"line ends", "OK\r\n", {"OK"}},
      {"line ends only", "\r\n\r\n", {""}},
      {"UTF-8 cut by the 50-byte limit", std::string(49, 'u') + "温度", {QString(49, 'u'), "温度"}},
      {"GB18030 cut by the 50-byte limit",
       std::string(49, 'g') + "\xCE\xC2\xB6\xC8\r\n",
       {QString(49, 'g'), "温度"},
       true},
      // A read that ends in a broken GB18030 sequence: its last byte would make the first
      // character of the next read's good UTF-8 line into another one.
      {"a broken GB18030 sequence before a UTF-8 line",
       std::string(49, 'g') + "\xAF"
                              "x\u2028after-LS\r\n",
       {QString(49, 'g'), QString(QChar(0xFFFD)), "x\u2028after-LS"}},
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Start(drv, kPcAddress);
    QStringList expected;
    std::vector<std::unique_ptr<Target>> targets;  // all stay connected
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Wine (8.0) has no code page 54936, which a real Windows has.
      if (c.chinese && kelvane::test::RunningUnderWine()) continue;
      targets.push_back(std::make_unique<Target>());
      ASSERT_TRUE(targets.back()->Connected());
      expected << "198.18.0.2join";
      ASSERT_TRUE(WaitForLines(drv, expected.size()));
      ASSERT_TRUE(targets.back()->Send(c.sent));
      expected << c.lines;
      ASSERT_TRUE(WaitForLines(drv, expected.size())) << drv.Lines().join('|').toStdString();
    }
    // A last target's text proves that nothing more was on its way from the others.
    Target last;
    ASSERT_TRUE(last.Send("end"));
    expected << "198.18.0.2join"
             << "end";
    ASSERT_TRUE(WaitForLines(drv, expected.size()));
    EXPECT_EQ(drv.Lines(), expected);
  });
}

TEST_F(UpdateServer, SendToAllDropsAFailedConnectionAndTheOthersGetEveryByte) {
  struct Case {
    const char* name;
    int broken;  // which of the two connections the target resets: 0 first, 1 later, -1 none
    int result;
  };
  const Case cases[] = {
      {"both open", -1, 4},
      {"the later one reset", 1, -1},
      {"the first one reset", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      Start(drv, kPcAddress);
      ASSERT_TRUE(g_updateServer);
      // Before any connection, and for a count of 0, nothing is sent.
      EXPECT_EQ(g_updateServer->SendToAll("none", 4), 0);

      // The same target, twice: two entries, two join lines.
      Target first, later;
      Target* targets[] = {&first, &later};
      ASSERT_TRUE(first.Connected() && later.Connected());
      ASSERT_TRUE(WaitForLines(drv, 2));
      EXPECT_EQ(drv.Lines(), (QStringList{"198.18.0.2join", "198.18.0.2join"}));
      ASSERT_EQ(g_updateServer->m_clientList.size(), 2u);
      EXPECT_GE(g_updateServer->m_nAcceptCount, 1);  // one notification may take both
      EXPECT_EQ(g_updateServer->SendToAll("", 0), 0);
      EXPECT_EQ(g_updateServer->SendToAll("ping", 4), 4);

      const CClientSocket* kept =
          c.broken == 0 ? g_updateServer->m_clientList[1].get() : g_updateServer->m_clientList[0].get();
      if (c.broken >= 0) {
        // The reset has reached the server's side before the send; the event loop does not
        // run, so the send is the first to meet it.
        const winsock::SOCKET toolSide = g_updateServer->m_clientList[c.broken]->GetSocketHandle();
        targets[c.broken]->Reset();
        ASSERT_TRUE(kelvane::test::WaitReadable(toolSide, 5000));
      }
      std::vector<serverSocket::LostTarget> lost;
      EXPECT_EQ(g_updateServer->SendToAll("pong", 4, &lost), c.result);
      if (c.broken >= 0) {
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].address, kDeviceAddress);
        ASSERT_EQ(g_updateServer->m_clientList.size(), 1u);
        EXPECT_EQ(g_updateServer->m_clientList[0].get(), kept);
      } else {
        EXPECT_TRUE(lost.empty());
        EXPECT_EQ(g_updateServer->m_clientList.size(), 2u);
      }
      // The connections that are still open got every byte.
      for (int i = 0; i < 2; ++i) {
        if (i == c.broken) continue;
        EXPECT_EQ(targets[i]->Read(8), "pingpong") << "connection " << i;
      }
      // No line for the reset connection.
      Target last;
      ASSERT_TRUE(last.Send("end"));
      ASSERT_TRUE(WaitForLines(drv, 4));
      EXPECT_EQ(drv.Lines(), (QStringList{"198.18.0.2join", "198.18.0.2join", "198.18.0.2join", "end"}));
    });
    g_updateServer.reset();
  }
}

// Many targets connecting at once, while the window is free and while a transfer holds it:
// every one is taken and announced.
TEST_F(UpdateServer, ABurstOfTargetsIsAcceptedWhole) {
  constexpr int kBurst = 200;
  for (const bool duringTransfer : {false, true}) {
    SCOPED_TRACE(duringTransfer ? "during a transfer" : "before a transfer");
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      Start(drv, kPcAddress);
      std::vector<std::unique_ptr<Target>> burst;
      std::int32_t notificationsBefore = 0;  // accept notifications before the burst
      const auto connectAll = [&] {
        for (int i = 0; i < kBurst; ++i) burst.push_back(std::make_unique<Target>());
      };
      if (!duringTransfer) {
        connectAll();
      } else {
        // A target that never reads holds the send for the stall limit; the burst comes
        // meanwhile.
        asyncsocket::test_hooks::SetSendStallLimit(1s);
        Target stalled;
        const int receiveBuffer = 4096;
        ASSERT_TRUE(WaitForLines(drv, 1));
        ASSERT_EQ(g_updateServer->m_clientList.size(), 1u);
        setsockopt(g_updateServer->m_clientList[0]->GetSocketHandle(), SOL_SOCKET, SO_SNDBUF,
                   reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
        notificationsBefore = g_updateServer->m_nAcceptCount;
        std::thread connecting([&] {
          std::this_thread::sleep_for(100ms);
          connectAll();
        });
        const std::string chunk(32 << 20, 'b');
        EXPECT_EQ(g_updateServer->SendToAll(chunk.data(), static_cast<int>(chunk.size())), -1);
        connecting.join();
        asyncsocket::test_hooks::SetSendStallLimit(std::nullopt);
      }
      for (const auto& target : burst) ASSERT_TRUE(target->Connected());
      EXPECT_TRUE(
          DialogDriver::WaitUntil([&] { return g_updateServer->m_clientList.size() == std::size_t(kBurst); }, 20000));
      EXPECT_EQ(g_updateServer->m_clientList.size(), std::size_t(kBurst));
      // The whole burst waited in the queue, and one notification took every connection of it.
      EXPECT_EQ(g_updateServer->m_nAcceptCount - notificationsBefore, 1);
      // The stalled target, when there was one, has its join line and the line of its loss.
      EXPECT_EQ(drv.Lines().count("198.18.0.2join"), kBurst + (duringTransfer ? 1 : 0));
    });
    g_updateServer.reset();
  }
}

// Targets that come and go: each one leaves the list and gives its descriptor (its handle on
// Windows) back, so the tool's other connections still get descriptors that every socket
// call takes.
TEST_F(UpdateServer, ChurnLeavesNoDescriptorOrEntryBehind) {
  // Wine's sockets go through its server, several times slower than the system's: fewer
  // targets there, enough to show that none leaves anything behind.
  const int kCycles = kelvane::test::RunningUnderWine() ? 1000 : 5000;
  constexpr const char* kPcs = "127.0.31.1";
  kelvane::test::RecordingPcs pcs(kPcs, kelvane::test::RecordingPcs::Replies::Silent);
  ASSERT_TRUE(pcs.Listening());
  qputenv(unlock::kPasswordVariable, "KLV204817");
  unlock::test_hooks::ReloadSetting();
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Start(drv, kPcAddress);
    const int handles = kelvane::test::OpenHandles();
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::thread churn([&] {
      for (int i = 0; i < kCycles; ++i) {
        Target target;
        if (target.Connected()) ++done;
      }
      finished = true;  // the last target's descriptor is closed too
    });
    // The state asserted: every target has come and gone, and the tool has taken each one (its
    // join line) and let it go again.
    const auto list = qobject_cast<QListWidget*>(drv.Widget(IDC_ACTIVITY));
    const bool drained = DialogDriver::WaitUntil(
        [&] { return finished && list->count() == kCycles && g_updateServer->m_clientList.empty(); }, 45000);
    churn.join();
    ASSERT_TRUE(drained) << done << " connected, " << list->count() << " joined, "
                         << g_updateServer->m_clientList.size() << " entries";
    EXPECT_EQ(kelvane::test::OpenHandles(), handles);

    // Both connections to the PCS still work.
    drv.SetIp(IDC_BATCH_PCS_IP, kPcs);
    drv.Click(IDC_CONNECT);
    EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING)) << drv.BoxTexts().join('|').toStdString();
    drv.SetIp(IDC_UPDATE_PCS_IP, kPcs);
    dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
    drv.Type(IDC_PASSWORD, "KLV204817");
    drv.ClearBoxes();
    drv.Click(IDC_SEND_PASSWORD);
    EXPECT_EQ(drv.BoxTexts(), QStringList{"Password sent successful！"});
  });
  qunsetenv(unlock::kPasswordVariable);
  unlock::test_hooks::ReloadSetting();
}

// A target that sends text without pause: the list keeps the newest 10,000 lines.
TEST_F(UpdateServer, AFloodingTargetLeavesTheNewestLinesOnly) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Start(drv, kPcAddress);
    Target flood;
    ASSERT_TRUE(WaitForLines(drv, 1));
    const winsock::SOCKET toolSide = g_updateServer->m_clientList[0]->GetSocketHandle();
    std::thread sending([&] {
      flood.Send(std::string(10100 * 50, 'f'));
      // Once the tool has read it all, a last line of its own.
      for (long waiting = 1; waiting > 0;) {
        std::this_thread::sleep_for(10ms);
        waiting = kelvane::test::PendingBytes(toolSide);
      }
      flood.Send("END\r\n");
    });
    const auto lastIsEnd = [] {
      CString last;
      g_activityList.GetText(g_activityList.GetCount() - 1, last);
      return last == "END";
    };
    // Under Wine each read and each notification after it goes through Wine's server: about
    // 2 ms a line, some 22 s for these on a busy machine, against a second or two natively.
    const bool ended = DialogDriver::WaitUntil(lastIsEnd, kelvane::test::RunningUnderWine() ? 120000 : 30000);
    // Should the lines not all come, the connection is reset, which ends the sender's wait.
    if (!ended) g_updateServer->m_clientList[0]->Abort();
    sending.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(drv.Lines().size(), 10000);
    EXPECT_EQ(drv.Lines().count("198.18.0.2join"), 0);  // the oldest line went first
  });
}

TEST_F(UpdateServer, ReceiveFromAllDoesNotWaitOnAQuietConnection) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Start(drv, kPcAddress);
    ASSERT_TRUE(g_updateServer);
    char area[serverSocket::kReceiveArea] = {};
    EXPECT_EQ(g_updateServer->ReceiveFromAll(area, sizeof area), 0);

    Target talking, quiet;
    ASSERT_TRUE(WaitForLines(drv, 2));
    // The data is read here, not by a notification: the event loop does not run until the
    // call has returned.
    ASSERT_TRUE(talking.Send("hello"));
    ASSERT_TRUE(kelvane::test::WaitReadable(g_updateServer->m_clientList[0]->GetSocketHandle(), 5000));
    // Should the call wait on the quiet connection after all, this lets it go after a while
    // with text that tells what happened.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(10ms);
      if (!returned) quiet.Send("waited");
    });
    const int result = g_updateServer->ReceiveFromAll(area, sizeof area);
    returned = true;
    watchdog.join();
    EXPECT_EQ(result, -1);  // the last connection had nothing
    EXPECT_STREQ(area, "hello");
  });
}

}  // namespace
