/*
 * Picks the owner and fills in a missing icon for ShowMessageBox; without a main window, the
 * active modal widget owns the box.
 */
#include "platform/AfxMessageBox.h"

#include "platform/MessageBox.h"
#include "platform/WinApp.h"
#include "platform/Wnd.h"

#include <QApplication>

int AfxMessageBox(const CString& text, UINT type) {
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
  CWnd* main = AfxGetMainWnd();
  QWidget* owner = main && main->GetSafeHwnd() ? main->GetSafeHwnd() : QApplication::activeModalWidget();
  return ShowMessageBox(owner, text, CString(), type);
}
