#pragma once
// The window part of the platform layer over Qt Widgets: windows and controls addressed by
// their numeric ids, dialogs built from templates (platform/DialogTemplate.h), data exchange,
// event routing by control id, message boxes and the system menu.

#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"

#include <QIcon>

#include <map>
#include <memory>
#include <vector>

class QWidget;
class QMenu;
class QPainter;
class CDialog;
class CDataExchange;
class DialogWindow;

// Window messages and notification codes that the layer routes.
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT IPN_FIELDCHANGED = static_cast<UINT>(-860);
// System commands.
constexpr UINT SC_CLOSE = 0xF060;
// Menu item flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYCOMMAND = 0x0000;
// System metrics.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Notification header passed to notification handlers.
struct NMHDR {
  QWidget* hwndFrom = nullptr;
  UINT idFrom = 0;
  UINT code = 0;
};
struct NMIPADDRESS {
  NMHDR hdr;
  int iField = 0;
  int iValue = 0;
};

// An icon resource: its images at several sizes.
struct IconResource {
  QIcon icon;
};
using HICON = const IconResource*;
using HCURSOR = HICON;
// Loads an icon resource (cached for the life of the program); nullptr when there is none.
HICON LoadIconResource(UINT resourceId);

class CMenu {
public:
  CMenu();
  ~CMenu();
  BOOL AppendMenu(UINT flags, UINT idNewItem = 0, const CString& text = CString());
  // Number of items, separators included.
  int GetMenuItemCount() const;
  QMenu* GetQMenu() const { return m_menu.get(); }

private:
  std::unique_ptr<QMenu> m_menu;
};

class CWnd {
public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The Qt widget behind this window object, or nullptr when none is attached.
  QWidget* GetSafeHwnd() const { return m_hWnd; }
  int GetDlgCtrlID() const;

  // The window object of a child control by id; nullptr when there is no such control.
  CWnd* GetDlgItem(int id) const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  void SetWindowText(const CString& text);
  void GetWindowText(CString& text) const;
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemText(int id, const CString& text);
  BOOL SetFocus();

  // A message box owned by this window. Without an explicit caption it carries the
  // application name; without an icon in `type` it shows none.
  int MessageBox(const CString& text, const CString& caption = CString(), UINT type = MB_OK);

  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  CMenu* GetSystemMenu(BOOL revert);
  BOOL IsIconic() const;
  void GetClientRect(CRect* rect) const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Data exchange: FALSE moves the members to the controls, TRUE the controls to the members.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx);

  BOOL DestroyWindow();

  // Attaches this object to an existing widget (used by data exchange and controls).
  void Attach(QWidget* widget);
  QWidget* Detach();

protected:
  QWidget* m_hWnd = nullptr;

private:
  friend class CDialog;
  HICON m_bigIcon = nullptr;
  HICON m_smallIcon = nullptr;
};

// Control classes. Their objects are attached to a dialog's control by DDX_Control, or
// create their own window (CProgressCtrl::Create).
class CIPAddressCtrl : public CWnd {
public:
  // Number of fields that hold a value; a blank field reads as 0.
  int GetAddress(BYTE& field0, BYTE& field1, BYTE& field2, BYTE& field3) const;
  // The address with field 0 in the most significant byte.
  int GetAddress(DWORD& address) const;
  void SetAddress(BYTE field0, BYTE field1, BYTE field2, BYTE field3);
  void SetAddress(DWORD address);
  void ClearAddress();
  BOOL IsBlank() const;
};

class CListBox : public CWnd {
public:
  // Appends the line (the list is not sorted); returns its index.
  int AddString(const CString& text);
  // Removes the line at `index`; returns how many lines are left, or -1 (LB_ERR) for an
  // index outside the list.
  int DeleteString(UINT index);
  int GetCount() const;
  int GetText(int index, CString& text) const;
};

class CProgressCtrl : public CWnd {
public:
  CProgressCtrl();
  ~CProgressCtrl() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
  void SetRange32(int lower, int upper);
  int SetPos(int position);
  int GetPos() const;
  void GetRange(int& lower, int& upper) const;

private:
  bool m_owned = false;
  int m_lower = 0, m_upper = 100, m_pos = 0;
  int m_drawnWidth = -1;  // filled width last handed to the bar, in pixels
};

// Open-file dialog, modal over the main window.
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
class CFileDialog {
public:
  explicit CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                       const char* fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       const char* filter = nullptr, CWnd* parent = nullptr);
  int DoModal();
  CString GetPathName() const { return m_path; }

private:
  BOOL m_open;
  CString m_path;
  CWnd* m_parent;
};

// Data exchange between a dialog's members and its controls.
class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
// Attaches `control` to the dialog's control `id` at the first exchange; nothing afterwards.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Moves text between a member and an edit control. Towards the control, the text is
// replaced only when it differs.
void DDX_Text(CDataExchange* dx, int id, CString& value);

// Routing of control notifications by control id.
struct MessageMapEntry {
  UINT code;
  int id;
  void (CWnd::*command)() = nullptr;
  void (CWnd::*notify)(NMHDR*, LRESULT*) = nullptr;
};
template <class Dlg>
MessageMapEntry OnCommand(UINT code, int id, void (Dlg::*handler)()) {
  return MessageMapEntry{code, id, static_cast<void (CWnd::*)()>(handler), nullptr};
}
template <class Dlg>
MessageMapEntry OnNotify(UINT code, int id, void (Dlg::*handler)(NMHDR*, LRESULT*)) {
  return MessageMapEntry{code, id, nullptr, static_cast<void (CWnd::*)(NMHDR*, LRESULT*)>(handler)};
}

// Painting: a paint context for the window being painted.
class CDC {
public:
  explicit CDC(QPainter* painter) : m_painter(painter) {}
  virtual ~CDC() = default;
  QPainter* GetSafeHdc() const { return m_painter; }
  void DrawIcon(int x, int y, HICON icon);

  struct IconDraw {
    int x, y;
    HICON icon;
  };
  // The icons drawn since the program started, oldest first (for tests and diagnostics).
  static const std::vector<IconDraw>& DrawnIcons();

protected:
  QPainter* m_painter;
};
class CPaintDC : public CDC {
public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;

private:
  std::unique_ptr<QPainter> m_ownPainter;
};

class CDialog : public CWnd {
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
  UINT GetTemplateId() const { return m_templateId; }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnSysCommand(UINT id, LPARAM lParam);
  virtual void OnPaint();
  virtual HCURSOR OnQueryDragIcon();

  // Routes a control notification through the message map; used by the dialog window.
  void RouteNotification(UINT code, int id, NMHDR* header = nullptr);
  // Called during painting with the painter of the paint event.
  void PaintWith(QPainter* painter);
  // Binds a control object to the dialog's control with that id (data exchange).
  void AttachControl(int id, CWnd& control);
  QPainter* CurrentPainter() const { return m_painter; }
  // Runs the default painting of the dialog (nothing beyond the widgets' own).
  void Default();

protected:
  virtual std::vector<MessageMapEntry> GetMessageMap() const;

private:
  friend class CWnd;
  CWnd* FindControl(int id) const;
  void DetachAll();

  UINT m_templateId;
  CWnd* m_parent;
  DialogWindow* m_window = nullptr;
  std::unique_ptr<CMenu> m_systemMenu;
  std::map<int, QWidget*> m_controls;                 // id -> widget
  std::map<int, CWnd*> m_attached;                    // id -> object attached by DDX_Control
  mutable std::map<int, std::unique_ptr<CWnd>> m_temporary;  // id -> wrapper from GetDlgItem
  std::vector<CWnd*> m_extraChildren;                 // windows created on the dialog later
  QPainter* m_painter = nullptr;
  int m_result = -1;
  friend class CProgressCtrl;
};

// The application object: one per program, constructed before main runs.
class CWinApp {
public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // Runs the program: InitInstance, and when it returns TRUE the message loop.
  int Run();
  HICON LoadIcon(UINT resourceId) const;
  CString GetAppName() const;

  CWnd* m_pMainWnd = nullptr;
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Enables hosting of embedded controls in dialogs; nothing to set up here, kept for the
// start-up sequence.
void AfxEnableControlContainer();
