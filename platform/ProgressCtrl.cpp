#include "platform/ProgressCtrl.h"

#include "platform/DialogTemplate.h"

#include <QProgressBar>

#include <algorithm>

CProgressCtrl::CProgressCtrl() = default;

CProgressCtrl::~CProgressCtrl() {
  if (m_owned) DestroyWindow();
}

BOOL CProgressCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  if (!parent || !parent->GetSafeHwnd() || m_hWnd) return FALSE;
  auto* bar = new QProgressBar(parent->GetSafeHwnd());
  bar->setTextVisible(false);  // a plain bar, as the smooth style draws it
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
  m_drawnWidth = -1;
  if (auto* bar = qobject_cast<QProgressBar*>(m_hWnd)) bar->setRange(lower, upper);
}

int CProgressCtrl::SetPos(int position) {
  const int previous = m_pos;
  m_pos = position;
  auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
  if (!bar) return previous;
  // Telling the bar costs more than a chunk of a transfer: tell it only when the filled part
  // it draws changes by a pixel, and at both ends of the range.
  const long long span = static_cast<long long>(m_upper) - m_lower;
  const long long done = std::clamp<long long>(static_cast<long long>(position) - m_lower, 0, span);
  const int width = span > 0 ? static_cast<int>(done * bar->width() / span) : 0;
  if (width != m_drawnWidth || position <= m_lower || position >= m_upper) {
    m_drawnWidth = width;
    bar->setValue(position);
  }
  return previous;
}
