#pragma once
// A window object: the Qt widget of a dialog or of one of its controls, addressed by the
// layer's calls and by control ids.

#include "platform/Icon.h"
#include "platform/Types.h"
#include "platform/WindowTypes.h"

class QPainter;
class QWidget;
class CDataExchange;

class CWnd {
public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The Qt widget behind this window object, or nullptr when none is attached.
  QWidget* GetSafeHwnd() const { return m_hWnd; }

  // The window object of a child control by id; nullptr when there is no such control (a
  // plain window has none).
  virtual CWnd* GetDlgItem(int id) const;
  BOOL EnableWindow(BOOL enable = TRUE);
  void SetWindowText(const CString& text);
  void GetWindowText(CString& text) const;
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemText(int id, const CString& text);

  // A message box owned by this window. Without an explicit caption it carries the
  // application name; without an icon in `type` it shows none.
  int MessageBox(const CString& text, const CString& caption = CString(), UINT type = MB_OK);

  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  BOOL IsIconic() const;
  void GetClientRect(CRect* rect) const;
  // Handles WM_ICONERASEBKGND (wParam: the painter of the paint context); 0 for the rest.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Data exchange: FALSE moves the members to the controls, TRUE the controls to the members.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx);
  // Binds a control object to this window's control with that id (data exchange); a plain
  // window has no controls to bind.
  virtual void AttachControl(int id, CWnd& control);
  // The painter of the paint event under way, or nullptr outside one.
  virtual QPainter* CurrentPainter() const;

  BOOL DestroyWindow();

  // Attaches this object to an existing widget (used by data exchange and controls).
  void Attach(QWidget* widget);
  QWidget* Detach();

protected:
  QWidget* m_hWnd = nullptr;

private:
  HICON m_bigIcon = nullptr;
  HICON m_smallIcon = nullptr;
};
