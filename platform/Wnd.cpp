/*
 * Forwards window calls to a Qt widget held by bare pointer, and gives a neutral answer (FALSE,
 * empty text, an empty rectangle) while none is attached. Control ids go through the virtual
 * GetDlgItem, which finds nothing here, so the item text calls have an effect only in a class that
 * overrides it. UpdateData likewise hands the work to the virtual DoDataExchange, empty here.
 * Attach and Detach just move the pointer; DestroyWindow is what deletes the widget.
 */
#include "platform/Wnd.h"

#include "platform/DataExchange.h"
#include "platform/MessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

CWnd::CWnd() = default;
// Leaves an attached widget alive: it goes with DestroyWindow or with its Qt parent.
CWnd::~CWnd() = default;

CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_hWnd) return FALSE;
  // Read before the change, because the result tells the earlier state. isEnabled is also false
  // under a disabled parent.
  const BOOL wasDisabled = m_hWnd->isEnabled() ? FALSE : TRUE;
  m_hWnd->setEnabled(enable != FALSE);
  return wasDisabled;
}

void CWnd::SetWindowText(const CString& text) {
  if (!m_hWnd) return;
  // GetWindowText tests the same kinds in the same order; keep the two in step, or a text set here
  // is not read back.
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

int CWnd::GetDlgItemText(int id, CString& text) const {
  text.clear();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return static_cast<int>(text.size());
}

void CWnd::SetDlgItemText(int id, const CString& text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT type) {
  return ShowMessageBox(m_hWnd, text, caption, type);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  HICON& slot = bigIcon ? m_bigIcon : m_smallIcon;
  HICON previous = slot;
  slot = icon;
  // A null icon empties the slot but leaves the widget's icon as it was. Both sizes set the same
  // window icon, so the later call wins.
  if (m_hWnd && icon) m_hWnd->setWindowIcon(IconImages(icon));
  return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const { return bigIcon ? m_bigIcon : m_smallIcon; }

BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized() ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const {
  *rect = m_hWnd ? CRect(0, 0, m_hWnd->width(), m_hWnd->height()) : CRect();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_ICONERASEBKGND && m_hWnd) {
    if (auto* painter = reinterpret_cast<QPainter*>(wParam)) {
      painter->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
    }
    return 1;
  }
  return 0;
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::AttachControl(int, CWnd&) {}

QPainter* CWnd::CurrentPainter() const { return nullptr; }

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Detached first, so that code run by the widget's destructor already finds this object without
  // a widget.
  QWidget* widget = Detach();
  delete widget;
  return TRUE;
}

void CWnd::Attach(QWidget* widget) { m_hWnd = widget; }

QWidget* CWnd::Detach() {
  QWidget* widget = m_hWnd;
  m_hWnd = nullptr;
  return widget;
}
