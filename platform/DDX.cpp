/*
 * Binds member objects to a dialog's controls and copies text in the direction m_bSaveAndValidate
 * gives.
 */
#include "platform/DDX.h"

#include "platform/Wnd.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (!control.GetSafeHwnd()) dx->m_pDlgWnd->AttachControl(id, control);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  // An id without a control leaves `value` as it was.
  if (!item) return;
  if (dx->m_bSaveAndValidate) {
    item->GetWindowText(value);
  } else {
    CString current;
    item->GetWindowText(current);
    if (current != value) item->SetWindowText(value);
  }
}
