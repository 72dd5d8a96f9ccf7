#pragma once
// The application object: one per program, constructed before main runs.

#include "platform/Icon.h"
#include "platform/Types.h"

class CWnd;

class CWinApp {
public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance();
  // Runs the program: InitInstance, and when it returns TRUE the message loop. Returns 0.
  int Run();
  HICON LoadIcon(UINT resourceId) const;

  CWnd* m_pMainWnd = nullptr;
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Enables hosting of embedded controls in dialogs; nothing to set up here, kept for the
// start-up sequence.
void AfxEnableControlContainer();
