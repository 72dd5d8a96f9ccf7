// The technician at the dialog, for tools/windows/session-end.sh: a windowed program like
// kelvane.exe, with the stop events installed as its entry does, that starts the update server,
// unlocks two PCS (kelvane-sim), chooses the firmware file and presses "UPDATE NOW". The script
// ends the Windows session in the middle of the transfer; the program must not come back.
// Standard output tells the script how far it got: "connection N complete" once the target
// of connection N has acknowledged the whole file, "streaming" when the transfer starts.
// Usage: session_end_dialog PCS1 PCS2 FIRMWARE   (KELVANE_UNLOCK_PASSWORD set)
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/StopSignals.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "update/ServerSocket.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Prints a line for each connection as it turns complete, on a thread of its own (the
// dialog's thread is in the transfer).
void WatchCompletion(std::vector<const CSocket*> clients) {
  std::thread([clients] {
    std::vector<bool> told(clients.size(), false);
    for (;;) {
      for (size_t i = 0; i < clients.size(); ++i)
        if (!told[i] && clients[i]->EndsInOrder()) {
          told[i] = true;
          Say("connection " + std::to_string(i) + " complete");
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: session_end_dialog PCS1 PCS2 FIRMWARE\n");
    return 2;
  }
  std::string why;
  if (!kelvane::test::InTestNamespace(&why)) {
    std::fprintf(stderr, "Refusing to run outside the test network namespace (%s).\n", why.c_str());
    return 2;
  }
  const char* password = std::getenv("KELVANE_UNLOCK_PASSWORD");
  if (!password) {
    std::fprintf(stderr, "KELVANE_UNLOCK_PASSWORD is not set\n");
    return 2;
  }
  stopsignals::Install();
  QApplication app(argc, argv);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  bool ready = false;
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);
    if (drv.IsEnabled(IDC_START_SERVER))
      return Say("the server did not start: " + drv.BoxTexts().join('|').toStdString());
    drv.Type(IDC_PASSWORD, QString::fromLatin1(password));
    for (int pcs = 1; pcs <= 2; ++pcs) {
      drv.SetIp(IDC_UPDATE_PCS_IP, QString::fromLocal8Bit(argv[pcs]));
      drv.Click(IDC_SEND_PASSWORD);
      const auto joined = [&] { return g_updateServer && g_updateServer->m_clientList.size() >= size_t(pcs); };
      if (!DialogDriver::WaitUntil(joined, 20000))
        return Say("no target joined after the unlock of " + std::string(argv[pcs]) + ": " +
                   drv.BoxTexts().join('|').toStdString());
    }
    drv.OnBox([&](ModalBox& box) { box.ChooseFile(QString::fromLocal8Bit(argv[3])); });
    drv.Click(IDC_CHOOSE_FIRMWARE);
    std::vector<const CSocket*> clients;
    for (const auto& client : g_updateServer->m_clientList) clients.push_back(client.get());
    WatchCompletion(clients);
    ready = true;
    Say("streaming");
    drv.Click(IDC_UPDATE_NOW);  // the end of the session ends the program in here
    Say("the transfer ended before the session did: " + drv.BoxTexts().join('|').toStdString());
  });
  return ready ? 1 : 2;
}
