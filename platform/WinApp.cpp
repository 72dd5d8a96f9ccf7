/*
 * Keeps the application object in one static slot, which AfxGetApp and AfxGetMainWnd read, and
 * runs Qt's loop only if InitInstance agrees.
 */
#include "platform/WinApp.h"

#include <QApplication>

namespace {

CWinApp*& TheApp() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

CWinApp::CWinApp(const char*) { TheApp() = this; }

CWinApp::~CWinApp() {
  // An object registered later keeps the slot.
  if (TheApp() == this) TheApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  if (InitInstance()) QApplication::exec();
  return 0;
}

HICON CWinApp::LoadIcon(UINT resourceId) const { return LoadIconResource(resourceId); }

CWinApp* AfxGetApp() { return TheApp(); }

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

void AfxEnableControlContainer() {}
