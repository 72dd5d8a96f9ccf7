/*
 * Maps the dialog, control, menu, painting and application classes onto Qt widgets.
 * CDialog::DoModal builds the widgets from a template, records them by id in m_controls and runs a
 * modal loop; Qt signals come back through RouteNotification to the handlers in the message map.
 * CWnd objects only point at widgets, so DetachAll has to clear those pointers before the window
 * and its children are deleted. Data exchange reaches the controls through GetDlgItem, and
 * painting works only with the painter that PaintWith lends for the length of one OnPaint.
 */
#include "platform/Window.h"

#include "platform/DialogWindow.h"
#include "platform/Exception.h"
#include "platform/SessionLog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The dialog font of the templates is not installed on Linux; this CJK font has the same
// role (it renders the Chinese captions) and close metrics.
QFont DialogFont(const char* face, int points) {
  QString family = QString::fromUtf8(face);
  // The first face is replaced even where a font of that name is installed; another face is
  // replaced only when the system lacks it.
  if (family == QStringLiteral("宋体") || !QFontDatabase::families().contains(family)) {
    family = QStringLiteral("WenQuanYi Micro Hei");
  }
  QFont font(family);
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

struct BaseUnits {
  int x, y;
};

// Dialog base units of a font: average character width and character height.
BaseUnits DialogBaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int width52 = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Halving after adding 1 rounds the average over 52 letters to the nearest pixel: a width of 390
  // gives 15, then 16 / 2 = 8, for a true average of 7.5.
  return {(width52 / 26 + 1) / 2, fm.height()};
}

// Scales in 64 bits, so the product cannot overflow, and adds half the denominator to round
// non-negative values to the nearest: 50 * 7 / 4 is 87.5 and gives 88.
int MulDiv(int value, int numerator, int denominator) {
  return static_cast<int>((static_cast<long long>(value) * numerator + denominator / 2) / denominator);
}

// Looks only at the icon bits of `type`, so other flags combined with them do not disturb the
// choice.
QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Both MessageBox and AfxMessageBox end here. `type` selects nothing but the icon; the box has a
// single OK button, so the result is IDOK however it is closed.
int ShowMessageBox(QWidget* owner, const CString& text, const CString& caption, UINT type) {
  // Every message the user is shown belongs in the record of the session.
  sessionlog::Write(QStringLiteral("message: ") + text);
  QMessageBox box(IconOf(type), caption.isEmpty() ? AfxGetAppName() : caption, text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("kelvaneMessageBox"));
  box.exec();
  return IDOK;
}

std::vector<CDC::IconDraw>& IconDraws() {
  static std::vector<CDC::IconDraw> draws;
  return draws;
}

// A static inside a function is created at first use, so an application object that is itself a
// global can register before main, whatever the order in which globals are constructed.
CWinApp*& TheApp() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

// Icons are 32 pixels square here, the size that DrawIcon and the icon controls ask for; an index
// not listed gives 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
  }
}

// Loads an icon at its first request and keeps it in the cache, which owns it: callers share the
// pointer and must not delete it. A failed load returns null and is not cached, so the next
// request looks again.
HICON LoadIconResource(UINT resourceId) {
  static std::map<UINT, std::unique_ptr<IconResource>> cache;
  auto found = cache.find(resourceId);
  if (found != cache.end()) return found->second.get();
  const char* path = IconResourcePath(resourceId);
  if (!path) return nullptr;
  auto icon = std::make_unique<IconResource>();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral("%1/icon-%2.png").arg(QString::fromUtf8(path)).arg(size);
    // Sizes without a file are skipped; one existing file is enough, and Qt picks among the sizes
    // when a pixmap is asked for.
    if (QFileInfo::exists(file)) icon->icon.addFile(file, QSize(size, size));
  }
  if (icon->icon.isNull()) return nullptr;
  return cache.emplace(resourceId, std::move(icon)).first->second.get();
}

// ---- CMenu

CMenu::CMenu() : m_menu(std::make_unique<QMenu>()) {}
CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT idNewItem, const CString& text) {
  if (flags & MF_SEPARATOR) {
    m_menu->addSeparator();
  } else {
    QAction* action = m_menu->addAction(text);
    // The command id travels as the action's data, since a Qt action has no numeric id of its own.
    action->setData(idNewItem);
  }
  return TRUE;
}

// Separators are actions too, so they count.
int CMenu::GetMenuItemCount() const { return static_cast<int>(m_menu->actions().size()); }

// ---- CWnd

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

int CWnd::GetDlgCtrlID() const {
  // The id is a property that DoModal or CProgressCtrl::Create put on the widget. A widget without
  // it gives 0, as does an object without a widget.
  return m_hWnd ? m_hWnd->property("kelvaneId").toInt() : 0;
}

// Only a dialog has items; any other window gives null.
CWnd* CWnd::GetDlgItem(int id) const {
  const auto* dialog = dynamic_cast<const CDialog*>(this);
  return dialog ? dialog->FindControl(id) : nullptr;
}

// Returns the state before the call, TRUE if the window was disabled. FALSE can therefore also
// mean that there is no widget.
BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_hWnd) return FALSE;
  const BOOL wasDisabled = m_hWnd->isEnabled() ? FALSE : TRUE;
  m_hWnd->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->isEnabled() ? TRUE : FALSE; }
BOOL CWnd::IsWindowVisible() const { return m_hWnd && m_hWnd->isVisible() ? TRUE : FALSE; }

// Qt has no common text property, so the widget's class decides which one is set. A class not
// listed here, the dialog window among them, gets the window title. On an edit field of a dialog,
// a changed text also raises EN_CHANGE through the signal connected in DoModal.
void CWnd::SetWindowText(const CString& text) {
  if (!m_hWnd) return;
  if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd)) {
    edit->setText(text);
  } else if (auto* button = qobject_cast<QPushButton*>(m_hWnd)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(m_hWnd)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(m_hWnd)) {
    group->setTitle(text);
  } else {
    m_hWnd->setWindowTitle(text);
  }
}

// Counterpart of SetWindowText and must test the same classes, or a text written there could not
// be read back. A password field gives its real text, not the mask.
void CWnd::GetWindowText(CString& text) const {
  text.clear();
  if (!m_hWnd) return;
  if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd)) {
    text = edit->text();
  } else if (auto* button = qobject_cast<QPushButton*>(m_hWnd)) {
    text = button->text();
  } else if (auto* label = qobject_cast<QLabel*>(m_hWnd)) {
    text = label->text();
  } else if (auto* group = qobject_cast<QGroupBox*>(m_hWnd)) {
    text = group->title();
  } else {
    text = m_hWnd->windowTitle();
  }
}

// A missing control gives an empty text and 0, the same as an empty one. The length counts UTF-16
// units, not characters.
int CWnd::GetDlgItemText(int id, CString& text) const {
  text.clear();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return static_cast<int>(text.size());
}

void CWnd::SetDlgItemText(int id, const CString& text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

BOOL CWnd::SetFocus() {
  if (!m_hWnd) return FALSE;
  m_hWnd->setFocus(Qt::OtherFocusReason);
  return TRUE;
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT type) {
  return ShowMessageBox(m_hWnd, text, caption, type);
}

// Both sizes are remembered separately, but the widget has one window icon, so the last non-null
// icon set is the one shown. A null icon clears its slot and leaves the widget as it is.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  HICON& slot = bigIcon ? m_bigIcon : m_smallIcon;
  HICON previous = slot;
  slot = icon;
  if (m_hWnd && icon) m_hWnd->setWindowIcon(icon->icon);
  return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const { return bigIcon ? m_bigIcon : m_smallIcon; }

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  auto* dialog = dynamic_cast<CDialog*>(this);
  if (!dialog) return nullptr;
  // The menu is built at first request and owned by the dialog. A revert replaces it, which makes
  // every pointer obtained earlier invalid; so does the end of DoModal.
  if (revert || !dialog->m_systemMenu) {
    dialog->m_systemMenu = std::make_unique<CMenu>();
    dialog->m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, QStringLiteral("Close"));
  }
  return dialog->m_systemMenu.get();
}

BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized() ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const {
  *rect = m_hWnd ? CRect(0, 0, m_hWnd->width(), m_hWnd->height()) : CRect();
}

// Handles two messages directly, without a queue; others return 0. A system command reaches the
// dialog's OnSysCommand before this call returns, with its LPARAM passed on as 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_ICONERASEBKGND && m_hWnd) {
    // wParam carries the paint context's painter.
    if (auto* painter = reinterpret_cast<QPainter*>(wParam)) {
      painter->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
    }
    return 1;
  }
  if (message == WM_SYSCOMMAND) {
    if (auto* dialog = dynamic_cast<CDialog*>(this)) dialog->OnSysCommand(static_cast<UINT>(wParam), 0);
    return 0;
  }
  return 0;
}

// TRUE copies from the controls into the variables, FALSE the other way. The direction travels in
// `dx`, so one DoDataExchange override serves both.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Detached before the deletion, so this object no longer points at the widget while its
  // destructor runs.
  QWidget* widget = Detach();
  delete widget;
  return TRUE;
}

void CWnd::Attach(QWidget* widget) { m_hWnd = widget; }

// Gives the widget back without deleting it; what becomes of it is the caller's business.
QWidget* CWnd::Detach() {
  QWidget* widget = m_hWnd;
  m_hWnd = nullptr;
  return widget;
}

// ---- controls

namespace {
IpAddressWidget* IpWidget(QWidget* w) { return qobject_cast<IpAddressWidget*>(w); }
}  // namespace

// Returns how many of the four fields are filled in, so a caller can tell a complete address (4)
// from a partial one. Without an address widget the fields are zeroed and the count is 0.
int CIPAddressCtrl::GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const {
  auto* ip = IpWidget(m_hWnd);
  if (!ip) {
    f0 = f1 = f2 = f3 = 0;
    return 0;
  }
  f0 = static_cast<BYTE>(ip->Value(0));
  f1 = static_cast<BYTE>(ip->Value(1));
  f2 = static_cast<BYTE>(ip->Value(2));
  f3 = static_cast<BYTE>(ip->Value(3));
  return ip->FilledCount();
}

int CIPAddressCtrl::GetAddress(DWORD& address) const {
  BYTE f[4];
  const int filled = GetAddress(f[0], f[1], f[2], f[3]);
  address = (DWORD{f[0]} << 24) | (DWORD{f[1]} << 16) | (DWORD{f[2]} << 8) | DWORD{f[3]};
  return filled;
}

void CIPAddressCtrl::SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) {
  if (auto* ip = IpWidget(m_hWnd)) ip->SetValues(f0, f1, f2, f3);
}

void CIPAddressCtrl::SetAddress(DWORD a) {
  SetAddress(static_cast<BYTE>(a >> 24), static_cast<BYTE>(a >> 16), static_cast<BYTE>(a >> 8), static_cast<BYTE>(a));
}

void CIPAddressCtrl::ClearAddress() {
  if (auto* ip = IpWidget(m_hWnd)) ip->Clear();
}

BOOL CIPAddressCtrl::IsBlank() const {
  auto* ip = IpWidget(m_hWnd);
  return !ip || ip->FilledCount() == 0 ? TRUE : FALSE;
}

int CListBox::AddString(const CString& text) {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  if (!list) return -1;
  list->addItem(text);
  return list->count() - 1;
}

int CListBox::DeleteString(UINT index) {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  // The index is unsigned, so a negative one passed by a caller becomes huge and fails this check.
  if (!list || index >= static_cast<UINT>(list->count())) return -1;
  // takeItem removes the item from the list and hands over its ownership, so it has to be deleted
  // here.
  delete list->takeItem(static_cast<int>(index));
  return list->count();
}

int CListBox::GetCount() const {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  return list ? list->count() : -1;
}

// Returns the length of the text, or -1 for a bad index or a missing list, in which case `text` is
// left untouched.
int CListBox::GetText(int index, CString& text) const {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  if (!list || index < 0 || index >= list->count()) return -1;
  text = list->item(index)->text();
  return static_cast<int>(text.size());
}

CProgressCtrl::CProgressCtrl() = default;

CProgressCtrl::~CProgressCtrl() {
  // Only a bar made by Create is deleted here; one bound to a widget in another way is not this
  // object's to delete.
  if (m_owned) DestroyWindow();
}

// Fails if the parent has no widget yet or if this object already has one. `rect` is in pixels
// relative to the parent, so template units need MapDialogRect first.
BOOL CProgressCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  if (!parent || !parent->GetSafeHwnd() || m_hWnd) return FALSE;
  auto* bar = new QProgressBar(parent->GetSafeHwnd());
  bar->setTextVisible(false);  // a plain bar, as the smooth style draws it
  // CDialog::FindControl finds the bar by this property, as a window created later is not in
  // m_controls.
  bar->setProperty("kelvaneId", static_cast<int>(id));
  bar->setProperty("kelvaneSmooth", (style & PBS_SMOOTH) != 0);
  bar->setObjectName(QStringLiteral("control%1").arg(id));
  bar->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  Attach(bar);
  SetRange32(0, 100);
  SetPos(0);
  m_owned = true;
  if (style & WS_VISIBLE) bar->show();
  return TRUE;
}

void CProgressCtrl::SetRange32(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  // No computed width is negative, so the next SetPos is sure to reach the bar even if the filled
  // width comes out the same under the new range.
  m_drawnWidth = -1;
  if (auto* bar = qobject_cast<QProgressBar*>(m_hWnd)) bar->setRange(lower, upper);
}

// m_pos takes the exact position even when the bar is not told, so GetPos and the returned
// previous position stay right while the drawing lags by less than a pixel.
int CProgressCtrl::SetPos(int position) {
  const int previous = m_pos;
  m_pos = position;
  auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
  if (!bar) return previous;
  // Telling the bar costs more than a chunk of a transfer: tell it only when the filled part
  // it draws changes by a pixel, and at both ends of the range.
  const long long span = static_cast<long long>(m_upper) - m_lower;
  // Computed in 64 bits and clamped to the range, so a position outside it gives an empty or a
  // full bar.
  const long long done = std::clamp<long long>(static_cast<long long>(position) - m_lower, 0, span);
  // With a range of 0 to 1000 on a bar 200 pixels wide, 500 to 504 all give 100 and only the first
  // is passed on; 505 gives 101 and moves the bar. An empty range gives 0.
  const int width = span > 0 ? static_cast<int>(done * bar->width() / span) : 0;
  if (width != m_drawnWidth || position <= m_lower || position >= m_upper) {
    m_drawnWidth = width;
    bar->setValue(position);
  }
  return previous;
}

int CProgressCtrl::GetPos() const { return m_pos; }

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  lower = m_lower;
  upper = m_upper;
}

// ---- CFileDialog

CFileDialog::CFileDialog(BOOL openFileDialog, const char*, const char*, DWORD, const char*, CWnd* parent)
    : m_open(openFileDialog), m_parent(parent) {}

int CFileDialog::DoModal() {
  // Without a parent of its own the dialog belongs to the main window, if there is one.
  CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
  QFileDialog dialog(owner ? owner->GetSafeHwnd() : nullptr);
  dialog.setObjectName(QStringLiteral("kelvaneFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // An accepted dialog without a selection counts as cancelled. m_path changes only on success, so
  // after IDCANCEL it holds what it held before.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
  return IDOK;
}

// ---- data exchange

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  auto* dialog = dynamic_cast<CDialog*>(dx->m_pDlgWnd);
  // Binds once: this runs at every UpdateData, in both directions, and an object that already has
  // a widget is left alone.
  if (dialog && !control.GetSafeHwnd()) dialog->AttachControl(id, control);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (!item) return;
  if (dx->m_bSaveAndValidate) {
    item->GetWindowText(value);
  } else {
    CString current;
    item->GetWindowText(current);
    // Writing an unchanged text would still move the cursor to the end of an edit field and clear
    // its selection and undo history.
    if (current != value) item->SetWindowText(value);
  }
}

// ---- painting

void CDC::DrawIcon(int x, int y, HICON icon) {
  // Recorded even when there is no painter or no icon; DrawnIcons gives the record.
  IconDraws().push_back({x, y, icon});
  if (m_painter && icon) {
    const int w = GetSystemMetrics(SM_CXICON);
    const int h = GetSystemMetrics(SM_CYICON);
    m_painter->drawPixmap(x, y, icon->icon.pixmap(w, h));
  }
}

const std::vector<CDC::IconDraw>& CDC::DrawnIcons() { return IconDraws(); }

CPaintDC::CPaintDC(CWnd* window) : CDC(nullptr) {
  auto* dialog = dynamic_cast<CDialog*>(window);
  // CurrentPainter is set only while PaintWith runs. A context made at another time has no
  // painter, and its icons are recorded but not drawn.
  if (dialog && dialog->CurrentPainter()) {
    m_painter = dialog->CurrentPainter();
  }
}

CPaintDC::~CPaintDC() = default;

// ---- CDialog

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
  // Covers a dialog object that goes away while its window still exists; after a finished DoModal
  // m_window is already null.
  if (m_window) {
    DetachAll();
    delete m_window;
    m_window = nullptr;
  }
}

// Looks first for an object bound by DDX_Control, then for a template control, then among the
// window's direct children. The last two are wrapped in a CWnd kept in m_temporary for each id, so
// the caller must not delete it, and repeated calls for one id return the same object.
CWnd* CDialog::FindControl(int id) const {
  auto attached = m_attached.find(id);
  if (attached != m_attached.end() && attached->second->GetSafeHwnd()) return attached->second;
  QWidget* widget = nullptr;
  if (auto found = m_controls.find(id); found != m_controls.end()) {
    widget = found->second;
  } else if (m_window) {
    // Windows created on the dialog after it opened (for example a progress bar).
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->property("kelvaneId").toInt() == id) {
        widget = child;
        break;
      }
    }
  }
  if (!widget) return nullptr;
  auto& wrapper = m_temporary[id];
  if (!wrapper) wrapper = std::make_unique<CWnd>();
  wrapper->Attach(widget);
  return wrapper.get();
}

void CDialog::AttachControl(int id, CWnd& control) {
  auto found = m_controls.find(id);
  // Only template controls can be bound; for an unknown id the object stays without a widget.
  if (found == m_controls.end()) return;
  control.Attach(found->second);
  m_attached[id] = &control;
}

void CDialog::DetachAll() {
  for (auto& [id, control] : m_attached) {
    // Detaches an object only if it still points at this dialog's control, as it may have been
    // given another widget since. The test needs m_controls, which is therefore cleared only after
    // this loop.
    if (control->GetSafeHwnd() && m_controls.count(id) && control->GetSafeHwnd() == m_controls[id]) control->Detach();
  }
  m_attached.clear();
  for (auto& [id, wrapper] : m_temporary) wrapper->Detach();
  m_controls.clear();
  m_hWnd = nullptr;
}

// The base has no handlers, so in a dialog without its own map each notification is dropped.
std::vector<MessageMapEntry> CDialog::GetMessageMap() const { return {}; }

// Runs the first entry that matches both code and id, then stops; a second entry for the same pair
// would not be reached. Without a match nothing happens.
void CDialog::RouteNotification(UINT code, int id, NMHDR* header) {
  for (const MessageMapEntry& entry : GetMessageMap()) {
    if (entry.code != code || entry.id != id) continue;
    // A handler that leaves a platform exception uncaught gets the standard report.
    try {
      if (entry.command) {
        (this->*entry.command)();
      } else if (entry.notify) {
        // Stands in when the signal brought no header of its own. It lives on the stack, so a
        // handler must not keep the pointer.
        NMHDR fallback{m_controls.count(id) ? m_controls[id] : nullptr, static_cast<UINT>(id), code};
        LRESULT result = 0;
        (this->*entry.notify)(header ? header : &fallback, &result);
      }
    } catch (CException* e) {
      e->ReportError();
      e->Delete();
    }
    return;
  }
}

CRect CDialog::MapDialogRect(const DialogUnitRect& units) const {
  if (!m_window) return CRect();
  const BaseUnits base = DialogBaseUnits(m_window->font());
  const auto px = [](double value, int unit, int per) { return static_cast<int>(std::lround(value * unit / per)); };
  // Each edge is rounded by itself, so neighbours meet without gap or overlap. With a base width
  // of 7, x 1 and width 1 give 2 to 4 (1.75 and 3.5 rounded), and a rectangle starting at x 2
  // begins at 4.
  return CRect(px(units.x, base.x, 4), px(units.y, base.y, 8), px(units.x + units.width, base.x, 4),
               px(units.y + units.height, base.y, 8));
}

// Builds the window, runs OnInitDialog, then blocks in the modal loop until EndDialog. Returns -1
// at once if the template is unknown or this dialog is already open. The widgets exist only during
// this call; the object can be run again afterwards.
int CDialog::DoModal() {
  const DialogTemplate* tpl = FindDialogTemplate(m_templateId);
  if (!tpl || m_window) return -1;

  QWidget* parentWidget = m_parent ? m_parent->GetSafeHwnd() : nullptr;
  m_window = new DialogWindow(this, parentWidget);
  m_window->setObjectName(QStringLiteral("dialog%1").arg(m_templateId));
  m_window->setWindowTitle(QString::fromUtf8(tpl->caption));
  // CustomizeWindowHint switches off Qt's default title bar buttons, so the close box appears only
  // if the template asks for a system menu.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tpl->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  m_window->setWindowFlags(flags);
  const QFont font = DialogFont(tpl->fontFace, tpl->fontPoints);
  m_window->setFont(font);
  const BaseUnits units = DialogBaseUnits(font);
  // A quarter of the base width and an eighth of the base height make one template unit. With base
  // units of 7 by 16, a control of 50 by 14 units becomes 88 by 28 pixels.
  auto px = [&](int x, int y, int w, int h) {
    return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(w, units.x, 4), MulDiv(h, units.y, 8));
  };
  m_window->setFixedSize(px(0, 0, tpl->width, tpl->height).size());
  Attach(m_window);

  std::vector<QWidget*> tabStops;
  std::vector<QWidget*> groupBoxes;
  for (const ControlTemplate& c : tpl->controls) {
    QWidget* widget = nullptr;
    const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
    switch (c.kind) {
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(m_window);
        if (c.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
        // Set before the signal is connected, so the template's own text raises no EN_CHANGE.
        edit->setText(caption);
        // m_window is the context of this connection and those below, so they end when the window
        // is deleted.
        QObject::connect(edit, &QLineEdit::textChanged, m_window, [this, id = c.id] { RouteNotification(EN_CHANGE, id); });
        widget = edit;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(caption, m_window);
        // In a QDialog a focused auto-default button would take over the Enter key; this leaves it
        // with the button that the template marks.
        button->setAutoDefault(false);
        button->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
        // OK and Cancel call their virtual handlers directly and never reach the message map; an
        // entry for BN_CLICKED with these ids would have no effect.
        if (c.id == IDOK || c.id == IDCANCEL) {
          QObject::connect(button, &QPushButton::clicked, m_window, [this, id = c.id] {
            id == IDOK ? OnOK() : OnCancel();
          });
        } else {
          QObject::connect(button, &QPushButton::clicked, m_window, [this, id = c.id] { RouteNotification(BN_CLICKED, id); });
        }
        widget = button;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(caption, m_window);
        label->setAlignment(Qt::AlignLeft | ((c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        widget = label;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(m_window);
        // An icon control's caption holds the resource number as text; if no icon is found for it,
        // the label stays empty.
        if (HICON icon = LoadIconResource(caption.toUInt())) {
          label->setPixmap(icon->icon.pixmap(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
        }
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
      }
      case ControlKind::GroupBox: {
        auto* group = new QGroupBox(caption, m_window);
        // The caption sits on the frame line, a little in from the left.
        group->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
        widget = group;
        groupBoxes.push_back(widget);
        break;
      }
      case ControlKind::IpAddress: {
        auto* ip = new IpAddressWidget(m_window);
        QObject::connect(ip, &IpAddressWidget::FieldChanged, m_window, [this, ip, id = c.id](int field, int value) {
          // The handler gets a pointer to the header inside `info`, from which it can reach the
          // field and its value. `info` is gone once the call returns.
          NMIPADDRESS info;
          info.hdr = NMHDR{ip, static_cast<UINT>(id), IPN_FIELDCHANGED};
          info.iField = field;
          info.iValue = value;
          RouteNotification(IPN_FIELDCHANGED, id, &info.hdr);
        });
        widget = ip;
        break;
      }
      case ControlKind::ListBox: {
        auto* list = new QListWidget(m_window);
        list->setSortingEnabled((c.style & LBS_SORT) != 0);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setUniformItemSizes(true);
        QObject::connect(list, &QListWidget::currentRowChanged, m_window, [this, id = c.id](int) {
          RouteNotification(LBN_SELCHANGE, id);
        });
        widget = list;
        break;
      }
    }
    widget->setGeometry(px(c.x, c.y, c.width, c.height));
    widget->setEnabled((c.style & WS_DISABLED) == 0);
    widget->setProperty("kelvaneId", c.id);
    widget->setProperty("kelvaneStyle", static_cast<uint>(c.style));
    // Controls with id -1 are not registered, since several may share it; they cannot be found by
    // id or bound to an object.
    if (c.id != -1) {
      widget->setObjectName(QStringLiteral("control%1").arg(c.id));
      m_controls[c.id] = widget;
    }
    // Template order is also the tab order, linked pairwise below. A push button without the style
    // still takes focus from a click, but not from the Tab key.
    if (c.style & WS_TABSTOP) {
      widget->setFocusPolicy(Qt::StrongFocus);
      tabStops.push_back(widget);
    } else if (c.kind == ControlKind::PushButton) {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
  }
  // Template order is the stacking order: later controls must not cover earlier ones.
  for (QWidget* group : groupBoxes) group->lower();
  for (size_t i = 1; i < tabStops.size(); ++i) QWidget::setTabOrder(tabStops[i - 1], tabStops[i]);

  // OnInitDialog returns FALSE when it has set the focus itself. If it throws a CException, the
  // error is reported, this stays TRUE and the dialog opens all the same.
  BOOL focusFirst = TRUE;
  try {
    focusFirst = OnInitDialog();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  if (focusFirst) {
    for (QWidget* w : tabStops) {
      // Qt gives no focus to a disabled widget, so the first enabled tab stop is taken.
      if (w->isEnabled()) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }

  m_result = -1;
  if (m_window) {
    m_window->exec();
  }
  const int result = m_result;
  // Must come before the deletion: the controls are children of the window and die with it, while
  // the objects bound to them live on as members of the dialog.
  DetachAll();
  delete m_window;
  m_window = nullptr;
  m_systemMenu.reset();
  return result;
}

void CDialog::EndDialog(int result) {
  // Stored before done(), which makes exec return in DoModal. The widgets stay until then, so a
  // handler may still read its controls after this call.
  m_result = result;
  if (m_window) m_window->done(result);
}

BOOL CDialog::OnInitDialog() {
  // Shows the variables' initial values. An override that skips the base class has to do this
  // itself.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Saves before closing, while the controls still exist. OnCancel leaves this out, so the
  // variables keep their old values.
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(UINT id, LPARAM) {
  // The system uses the low four bits of a command id for itself, so they are masked off: 0xF063
  // still counts as SC_CLOSE (0xF060).
  if ((id & 0xFFF0) == SC_CLOSE) OnCancel();
}

void CDialog::OnPaint() { Default(); }

void CDialog::Default() {}

HCURSOR CDialog::OnQueryDragIcon() { return GetIcon(TRUE); }

// Lends the caller's painter to the CPaintDC objects that OnPaint creates, and takes it back
// afterwards because it is not valid beyond this call.
void CDialog::PaintWith(QPainter* painter) {
  m_painter = painter;
  OnPaint();
  m_painter = nullptr;
}

// ---- application

CWinApp::CWinApp(const char*) { TheApp() = this; }

CWinApp::~CWinApp() {
  if (TheApp() == this) TheApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

// ExitInstance runs on both paths and gives the exit code; the value returned by Qt's loop is not
// used.
int CWinApp::Run() {
  if (!InitInstance()) return ExitInstance();
  QApplication::exec();
  return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT resourceId) const { return LoadIconResource(resourceId); }
CString CWinApp::GetAppName() const { return AfxGetAppName(); }

CWinApp* AfxGetApp() { return TheApp(); }

CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}

void AfxEnableControlContainer() {}

CString AfxGetAppName() {
  QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // Without an application object Qt cannot name the program, so the path comes from Linux's link
  // to the running executable.
  if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  // Only the last suffix is cut: "tool.v2.exe" gives "tool.v2".
  return QFileInfo(path).completeBaseName();
}

int AfxMessageBox(const CString& text, UINT type) {
  // A call that names no icon gets the warning one.
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
  CWnd* main = AfxGetMainWnd();
  // Before the main window has a widget, the box is placed over the active modal dialog, or has no
  // owner if there is none.
  QWidget* owner = main && main->GetSafeHwnd() ? main->GetSafeHwnd() : QApplication::activeModalWidget();
  return ShowMessageBox(owner, text, CString(), type);
}
