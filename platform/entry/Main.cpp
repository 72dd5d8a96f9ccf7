// The program's entry point: sets up Qt and hands over to the application object.
#include "platform/Window.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  return app->Run();
}
