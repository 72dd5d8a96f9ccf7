// The PC's own address in control IDC_SERVER_IP, and the start-up of the sockets layer behind it.
// Some cases move the test process into a fresh, empty network namespace of its own.
#include "app/KelvaneDlg.h"
#include "platform/Winsock.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "update/UnlockPassword.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>

#include <unistd.h>
#include <cstdlib>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kelvane::test::DialogDriver;

namespace {

// A network namespace with no interface up, and a host name of our choosing.
bool MoveIntoEmptyNetwork(const char* hostName) {
  if (unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) return false;
  return sethostname(hostName, strlen(hostName)) == 0;
}

TEST(LocalAddress, FirstInterfaceAddressFillsServerIp) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
    // Each run that gets past the version check leaves one start-up in place.
    const int before = winsock::StartupCount();
    drv.SetIp(IDC_SERVER_IP, "10.1.2.3");
    EXPECT_TRUE(dlg.InitNetworkAndLocalAddress());
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
    EXPECT_EQ(winsock::StartupCount(), before + 1);
  });
  EXPECT_TRUE(drv.Boxes().empty());
}

// The name of the interface that holds `address`; empty when none does.
std::string InterfaceWith(const char* address) {
  std::string name;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return name;
  for (const ifaddrs* i = all; i && name.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::strcmp(text, address) == 0) name = i->ifa_name;
  }
  ::freeifaddrs(all);
  return name;
}

// Whether the interface is running (up, with its carrier) now, by the flags that the address
// search reads: the system sets them a moment after the carrier comes or goes.
bool IsRunning(const std::string& name) {
  bool running = false;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return false;
  for (const ifaddrs* i = all; i; i = i->ifa_next)
    if (i->ifa_name == name && (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING)) running = true;
  ::freeifaddrs(all);
  return running;
}

// An interface that is up but has no carrier (its cable unplugged) is passed over.
TEST(LocalAddress, AnInterfaceWithoutCarrierIsNotTheAddress) {
  // A second working link, listed after the first; then the first loses its carrier: its far
  // end goes down. (The names of the pair's two ends may be either way round: they are found
  // by address.)
  ASSERT_EQ(std::system("ip link add kv-spare type veth peer name kv-spare-far && "
                        "ip addr add 198.18.5.1/24 dev kv-spare && "
                        "ip link set kv-spare up && ip link set kv-spare-far up"),
            0);
  const std::string pc = InterfaceWith(kelvane::test::kPcAddress);
  const std::string far = InterfaceWith(kelvane::test::kDeviceAddress);
  ASSERT_FALSE(pc.empty());
  ASSERT_FALSE(far.empty());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
    ASSERT_EQ(std::system(("ip link set " + far + " down").c_str()), 0);
    // The system gives the spare its carrier, and takes the first link's away, a moment after
    // the commands.
    ASSERT_TRUE(DialogDriver::WaitUntil([&] { return !IsRunning(pc) && IsRunning("kv-spare"); }, 5000));
    EXPECT_TRUE(dlg.InitNetworkAndLocalAddress());
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "198.18.5.1");
  });
  EXPECT_TRUE(drv.Boxes().empty());
}

TEST(LocalAddress, AnotherSocketsVersionGivesFalseAndLeavesTheFieldBlank) {
  for (WORD offered : {MAKEWORD(1, 1), MAKEWORD(2, 0), MAKEWORD(2, 1)}) {
    SCOPED_TRACE(offered);
    winsock::test_hooks::SetOfferedVersion(offered);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "...");
      const int before = winsock::StartupCount();
      EXPECT_FALSE(dlg.InitNetworkAndLocalAddress());
      EXPECT_EQ(winsock::StartupCount(), before);  // the start-up is released again
    });
    winsock::test_hooks::SetOfferedVersion(std::nullopt);
    EXPECT_TRUE(drv.Boxes().empty());
  }
}

TEST(LocalAddress, WithoutInterfacesTheResolverAnswers) {
  ASSERT_TRUE(MoveIntoEmptyNetwork("localhost"));
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] { EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "127.0.0.1"); });
  EXPECT_TRUE(drv.Boxes().empty());
}

TEST(LocalAddress, NoInterfaceAndNoResolverAnswerSaysErrorAndLeavesTheFieldBlank) {
  ASSERT_TRUE(MoveIntoEmptyNetwork("kelvane-lonely"));
  ::setenv(unlock::kPasswordVariable, "ABC123456", 1);
  unlock::test_hooks::ReloadSetting();
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  BOOL again = TRUE;
  bool errorShown = false;
  std::vector<int> startupsAdded;
  drv.Run([&] {
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "...");
    drv.SetIp(IDC_SERVER_IP, "10.0.0.5");
    int before = winsock::StartupCount();
    again = dlg.InitNetworkAndLocalAddress(&errorShown);
    startupsAdded.push_back(winsock::StartupCount() - before);
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), "10.0.0.5");  // left as it is

    // The handlers that start the network end after "error", with nothing more to say.
    before = winsock::StartupCount();
    drv.Click(IDC_CONNECT);
    startupsAdded.push_back(winsock::StartupCount() - before);
    dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
    drv.Type(IDC_PASSWORD, QStringLiteral("ABC123456"));
    before = winsock::StartupCount();
    drv.Click(IDC_SEND_PASSWORD);
    startupsAdded.push_back(winsock::StartupCount() - before);
    EXPECT_TRUE(drv.IsEnabled(IDC_CHOOSE_FIRMWARE));  // the password did match
    EXPECT_FALSE(drv.IsEnabled(IDC_BATCH_SETTING));
  });
  ::unsetenv(unlock::kPasswordVariable);
  unlock::test_hooks::ReloadSetting();
  EXPECT_FALSE(again);
  EXPECT_TRUE(errorShown);
  // The start-up made on that path is released again.
  EXPECT_EQ(startupsAdded, (std::vector<int>{0, 0, 0}));
  // Once at start-up, once for the call above, once for each press.
  ASSERT_EQ(drv.Boxes().size(), 4u) << drv.BoxTexts().join('|').toStdString();
  for (const auto& box : drv.Boxes()) {
    EXPECT_EQ(box.text, "error");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  }
}

}  // namespace
