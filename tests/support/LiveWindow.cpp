/*
 * Puts expose and mouse events into Qt's window-system queue, where the event loop later delivers
 * them as if the platform had sent them, and watches what arrives. HandlerEventLog filters the
 * events of the whole application; between Mark and the first message box shown it counts paints
 * of the dialog and presses on the target. ControlsOverlapping separately reports the controls
 * lying under a rectangle.
 */
#include "support/LiveWindow.h"

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace kelvane::test {

void QueueExpose(QWidget* widget) {
  QWindow* window = widget->window()->windowHandle();
  if (!window) return;
  QWindowSystemInterface::handleExposeEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, QRegion(QRect(QPoint(0, 0), window->size())));
}

void QueueClick(QWidget* target) {
  QWindow* window = target->window()->windowHandle();
  if (!window) return;
  const QPointF local = target->mapTo(target->window(), target->rect().center());
  const QPointF global = target->mapToGlobal(target->rect().center());
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  // The state argument holds the buttons still down after the event: left for the press, none for
  // the release.
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

HandlerEventLog::HandlerEventLog(QWidget* dialogWindow, QWidget* pressTarget)
    : m_dialog(dialogWindow), m_target(pressTarget) {
  qApp->installEventFilter(this);
}

HandlerEventLog::~HandlerEventLog() { qApp->removeEventFilter(this); }

void HandlerEventLog::Mark() {
  m_marked = true;
  paints = presses = 0;
  boxShown = false;
}

bool HandlerEventLog::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  const bool open = m_marked && !boxShown;
  switch (event->type()) {
    case QEvent::Paint:
      if (open && (widget == m_dialog || m_dialog->isAncestorOf(widget))) ++paints;
      break;
    case QEvent::MouseButtonPress:
      if (widget == m_target || m_target->isAncestorOf(widget)) {
        // Counted from construction on and not reset by Mark, so it also holds presses after the
        // box opened.
        ++pressesInAll;
        if (open) ++presses;
      }
      break;
    case QEvent::Show:
      if (open && qobject_cast<QMessageBox*>(widget)) boxShown = true;
      break;
    default: break;
  }
  // False lets the event go on to its receiver, so watching holds nothing back.
  return false;
}

QStringList ControlsOverlapping(QWidget* dialogWindow, const QRect& rect, const QWidget* except) {
  QStringList hit;
  for (QWidget* w : dialogWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == except || qobject_cast<QGroupBox*>(w) || !w->isVisible()) continue;
    // The geometry of a direct child is relative to the dialog, so rect must be in the dialog's
    // coordinates too.
    if (!w->geometry().intersects(rect)) continue;
    const int id = w->property("kelvaneId").toInt();
    auto* label = qobject_cast<QLabel*>(w);
    hit << (id > 0 ? QString::number(id) : label ? label->text() : QString::fromLatin1(w->metaObject()->className()));
  }
  return hit;
}

}  // namespace kelvane::test
