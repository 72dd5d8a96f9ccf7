#pragma once
// A modal dialog built from a template (platform/DialogTemplate.h), with data exchange,
// control notifications routed through the message map, and the system menu.

#include "platform/DialogTemplate.h"
#include "platform/DialogWindowHost.h"
#include "platform/Icon.h"
#include "platform/MessageMap.h"
#include "platform/Wnd.h"

#include <map>
#include <memory>
#include <vector>

class CMenu;
class DialogWindow;

class CDialog : public CWnd, public DialogWindowHost {
public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the dialog from its template and runs it modally; returns the value passed to
  // EndDialog (IDOK, IDCANCEL), or -1 when the dialog could not be created.
  virtual int DoModal();
  void EndDialog(int result);

  // Dialog units to pixels of this dialog's font, as the template's controls are placed.
  // An empty rectangle while the dialog is not running.
  CRect MapDialogRect(const DialogUnitRect& units) const;

  // The currently running modal dialog of this object's window, or nullptr.
  DialogWindow* GetDialogWindow() const { return m_window; }

  // The controls of the running dialog, also those created on it after it opened; for a
  // control not bound by DDX_Control, a temporary object that lasts as long as the dialog.
  CWnd* GetDlgItem(int id) const override;
  // The system menu: Close, and whatever was appended since. `revert` starts it anew.
  CMenu* GetSystemMenu(BOOL revert) override;

  virtual BOOL OnInitDialog();
  void OnOK() override;
  void OnCancel() override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  virtual void OnPaint();
  virtual HCURSOR OnQueryDragIcon();

  void RouteNotification(UINT code, int id, NMHDR* header = nullptr) override;
  void PaintWith(QPainter* painter) override;
  void AttachControl(int id, CWnd& control) override;
  QPainter* CurrentPainter() const override { return m_painter; }

protected:
  virtual std::vector<MessageMapEntry> GetMessageMap() const;

private:
  void DetachAll();

  UINT m_templateId;
  CWnd* m_parent;
  DialogWindow* m_window = nullptr;
  std::unique_ptr<CMenu> m_systemMenu;
  std::map<int, QWidget*> m_controls;                        // id -> widget
  std::map<int, CWnd*> m_attached;                           // id -> object attached by DDX_Control
  mutable std::map<int, std::unique_ptr<CWnd>> m_temporary;  // id -> wrapper from GetDlgItem
  QPainter* m_painter = nullptr;
  int m_result = -1;
};
