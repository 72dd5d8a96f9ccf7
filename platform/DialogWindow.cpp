/*
 * Turns the key, close, menu and paint events of a Qt dialog into calls on its owner. Nothing here
 * ends the dialog directly: Enter, Escape, the close box, accept and reject become a button click,
 * OnOK or OnCancel, and the owner decides what follows. The system menu opens by key or context
 * menu, and the choice goes to OnSysCommand.
 */
#include "platform/DialogWindow.h"

#include "platform/DialogWindowHost.h"
#include "platform/Menu.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

DialogWindow::DialogWindow(DialogWindowHost* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

void DialogWindow::ShowSystemMenu(const QPoint& globalPos) {
  CMenu* menu = m_owner->GetSystemMenu(FALSE);
  if (!menu) return;
  // Blocks until the menu closes; null means that nothing was chosen.
  QAction* chosen = menu->GetQMenu()->exec(globalPos);
  if (chosen) m_owner->OnSysCommand(chosen->data().toUInt(), 0);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        button->click();  // Enter on a focused button presses that button
      } else {
        // Otherwise the default button, or the OK command when there is none.
        bool handled = false;
        for (QPushButton* b : findChildren<QPushButton*>()) {
          if (b->isDefault() && b->isEnabled()) {
            b->click();
            handled = true;
            break;
          }
        }
        if (!handled) m_owner->OnOK();
      }
      event->accept();
      return;
    case Qt::Key_Escape:
      m_owner->OnCancel();
      event->accept();
      return;
    case Qt::Key_Space:
      // The modifiers must match exactly: Alt with Shift held as well does not open the menu.
      if (event->modifiers() == Qt::AltModifier) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        event->accept();
        return;
      }
      break;
    case Qt::Key_F10:
      if (event->modifiers() == Qt::ShiftModifier) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        event->accept();
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);  // skip QDialog's own Enter and Escape handling
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The close box is the Cancel command; the dialog ends through EndDialog.
  event->ignore();
  // A close that arrives once the window is hidden must not cancel again.
  if (isVisible()) m_owner->OnCancel();
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  ShowSystemMenu(event->globalPos());
  event->accept();
}

void DialogWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_owner->PaintWith(&painter);
}

// Qt's own ways of ending a dialog are sent to the owner too. EndDialog uses done(), which calls
// neither of these, so there is no loop.
void DialogWindow::reject() { m_owner->OnCancel(); }
void DialogWindow::accept() { m_owner->OnOK(); }
