// The program's entry point: sets up Qt and hands over to the application object.
// --help and --version answer on standard output without opening a window, and warnings at
// work reach the person (on Windows, see ProgramText.h).
#include "platform/StopSignals.h"
#include "platform/Window.h"
#include "platform/entry/ProgramText.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "unknown"
#endif

namespace {

// The help, with the system's own parts from ProgramText.
std::string Help() {
  return std::string(
             "Usage: kelvane [-h | --help | -V | --version]\n"
             "Opens the TMV5-45h firmware update tool: one dialog for the service technician of a power\n"
             "conversion system (PCS).\n"
             "\n"
             "Firmware update: opens an update server on TCP port 6000, sends the unlock message (password\n"
             "and this PC's address) to the PCS on TCP port 502, and streams the chosen firmware file to\n"
             "every target that connected.\n"
             "\n"
             "Batch parameter setting: connects to the PCS on TCP port 502 and writes the register and\n"
             "value pairs of the file default.ini in the current folder (one line the register, the next\n"
             "its value) with Modbus TCP write-single-register requests, stopping at the first pair that\n"
             "is not confirmed. ") +
         programtext::kStartFolder +
         "\n"
         "Environment:\n"
         "  KELVANE_UNLOCK_PASSWORD  the unlock password (three capital letters and six digits);\n"
         "                           without it \"Send password\" sends nothing\n"
         "  KELVANE_TRACE=1          show every Modbus frame and the unlock message (password\n"
         "                           masked) as hex on standard error\n"
         "  KELVANE_SESSION_LOG=off  write no session log\n" +
         programtext::kSessionLogPlace +
         "\n"
         "Options:\n"
         "  -h, --help     show this text and exit\n"
         "  -V, --version  show the version and exit\n" +
         programtext::kMore;
}

// Qt's words while it opens the display are held back: when it cannot, the program ends with
// the one line of programtext::NoDisplayLine (Qt would abort, and tell the person to
// reinstall); when it can, they are passed on as they came.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage> g_held;
QtMessageHandler g_qtHandler = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    programtext::Say(stderr, programtext::NoDisplayLine() + "\n");
    std::_Exit(1);
  }
  g_held.push_back({type, context.category ? context.category : "", text});
}

void PassHeldMessages() {
  qInstallMessageHandler(g_qtHandler);
  for (const HeldMessage& m : g_held)
    if (g_qtHandler) g_qtHandler(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
  g_held.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const auto is = [&](const char* a, const char* b) {
    return argc == 2 && (std::strcmp(argv[1], a) == 0 || std::strcmp(argv[1], b) == 0);
  };
  if (is("-h", "--help")) {
    programtext::Say(stdout, Help());
    return 0;
  }
  if (is("-V", "--version")) {
    programtext::Say(stdout, "kelvane " KELVANE_VERSION "\n");
    return 0;
  }
  programwarning::SetOutput(programtext::kWarningOutput);
  stopsignals::Install();
  g_qtHandler = qInstallMessageHandler(HoldStartMessage);
  QApplication qtApp(argc, argv);
  PassHeldMessages();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  return app->Run();
}
