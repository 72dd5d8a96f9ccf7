#include "app/KelvaneApp.h"

#include "app/KelvaneDlg.h"
#include "update/UnlockPassword.h"

CKelvaneApp theApp;

CKelvaneApp::CKelvaneApp() = default;
CKelvaneApp::~CKelvaneApp() = default;

BOOL CKelvaneApp::InitInstance() {
  unlock::WarnIfMalformed();
  AfxEnableControlContainer();
  CKelvaneDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has closed: end the program instead of running a message loop.
  return FALSE;
}
