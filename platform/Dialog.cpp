/*
 * Runs a modal dialog from a template and links its Qt widgets to the CWnd objects that stand for
 * them. DoModal builds the window, takes over the controls by id, lets OnInitDialog prepare them,
 * then blocks in Qt's event loop until EndDialog stores a result and ends it. Events from the
 * widgets arrive in RouteNotification, which runs the matching message map handler. DetachAll has
 * to run before the window is deleted, because attached objects and GetDlgItem wrappers refer to
 * its widgets.
 */
#include "platform/Dialog.h"

#include "platform/DialogBuilder.h"
#include "platform/DialogUnits.h"
#include "platform/DialogWindow.h"
#include "platform/Exception.h"
#include "platform/Menu.h"

#include <cmath>

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
  if (m_window) {
    DetachAll();
    delete m_window;
    m_window = nullptr;
  }
}

CWnd* CDialog::GetDlgItem(int id) const {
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
  // One wrapper is kept for each id, so repeated calls return the same object, attached afresh to
  // the widget.
  auto& wrapper = m_temporary[id];
  if (!wrapper) wrapper = std::make_unique<CWnd>();
  wrapper->Attach(widget);
  return wrapper.get();
}

CMenu* CDialog::GetSystemMenu(BOOL revert) {
  // Reverting destroys the old menu, so pointers from earlier calls must not be used afterwards.
  if (revert || !m_systemMenu) {
    m_systemMenu = std::make_unique<CMenu>();
    m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, QStringLiteral("Close"));
  }
  return m_systemMenu.get();
}

void CDialog::AttachControl(int id, CWnd& control) {
  auto found = m_controls.find(id);
  if (found == m_controls.end()) return;
  control.Attach(found->second);
  m_attached[id] = &control;
}

void CDialog::DetachAll() {
  for (auto& [id, control] : m_attached) {
    // An object since attached to some other window is left alone; count() comes first because
    // operator[] would insert a missing id.
    if (control->GetSafeHwnd() && m_controls.count(id) && control->GetSafeHwnd() == m_controls[id]) control->Detach();
  }
  m_attached.clear();
  for (auto& [id, wrapper] : m_temporary) wrapper->Detach();
  m_controls.clear();
  m_hWnd = nullptr;
}

std::vector<MessageMapEntry> CDialog::GetMessageMap() const { return {}; }

void CDialog::RouteNotification(UINT code, int id, NMHDR* header) {
  // Only the first matching entry runs; a notification without an entry is dropped.
  for (const MessageMapEntry& entry : GetMessageMap()) {
    if (entry.code != code || entry.id != id) continue;
    // A handler that leaves a platform exception uncaught gets the standard report.
    try {
      if (entry.command) {
        (this->*entry.command)();
      } else if (entry.notify) {
        // Stands in when the caller passed no header; it lives on the stack, so a handler must not
        // keep the pointer.
        NMHDR fallback =
            NotificationHeader(m_controls.count(id) ? m_controls[id] : nullptr, static_cast<UINT>(id), code);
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
  const DialogBaseUnits base = DialogBaseUnits::Of(m_window->font());
  // Edges are scaled, not sizes, so adjoining rectangles meet. With base.x 7, x 10 and width 10
  // give edges 17.5, rounded to 18, and 35: 17 pixels wide.
  const auto px = [](double value, int unit, int per) { return static_cast<int>(std::lround(value * unit / per)); };
  return CRect(px(units.x, base.x, 4), px(units.y, base.y, 8), px(units.x + units.width, base.x, 4),
               px(units.y + units.height, base.y, 8));
}

int CDialog::DoModal() {
  const DialogTemplate* tpl = FindDialogTemplate(m_templateId);
  if (!tpl || m_window) return -1;

  DialogBuilder builder(*tpl, *this);
  m_window = builder.Build(m_parent ? m_parent->GetSafeHwnd() : nullptr);
  m_window->setObjectName(QStringLiteral("dialog%1").arg(m_templateId));
  m_controls = builder.Controls();
  Attach(m_window);

  BOOL focusFirst = TRUE;
  try {
    focusFirst = OnInitDialog();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  if (focusFirst) builder.FocusFirstTabStop();

  m_result = -1;
  if (m_window) {
    m_window->exec();
  }
  const int result = m_result;
  DetachAll();
  delete m_window;
  m_window = nullptr;
  m_systemMenu.reset();
  return result;
}

void CDialog::EndDialog(int result) {
  // done() only makes exec() return; DoModal deletes the window later, so the calling handler
  // still has its widgets.
  m_result = result;
  if (m_window) m_window->done(result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(UINT id, LPARAM) {
  // The low four bits are ignored when comparing the command.
  if ((id & 0xFFF0) == SC_CLOSE) OnCancel();
}

void CDialog::OnPaint() {}

HCURSOR CDialog::OnQueryDragIcon() { return GetIcon(TRUE); }

void CDialog::PaintWith(QPainter* painter) {
  // CurrentPainter() gives the painter only while OnPaint runs.
  m_painter = painter;
  OnPaint();
  m_painter = nullptr;
}
