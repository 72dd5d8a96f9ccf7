#include "platform/DialogWindow.h"

#include "platform/Window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

DialogWindow::DialogWindow(CDialog* owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

void DialogWindow::ShowSystemMenu(const QPoint& globalPos) {
  CMenu* menu = m_owner->GetSystemMenu(FALSE);
  if (!menu) return;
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
    default:
      break;
  }
  QWidget::keyPressEvent(event);  // skip QDialog's own Enter and Escape handling
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The close box is the Cancel command; the dialog ends through EndDialog.
  event->ignore();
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

void DialogWindow::reject() { m_owner->OnCancel(); }
void DialogWindow::accept() { m_owner->OnOK(); }

IpAddressWidget::IpAddressWidget(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(3);
    field->setValidator(new QIntValidator(0, 255, field));
    field->setObjectName(QStringLiteral("field%1").arg(i));
    field->installEventFilter(this);
    m_fields[static_cast<size_t>(i)] = field;
    layout->addWidget(field, 1);
    connect(field, &QLineEdit::textChanged, this, [this, i](const QString&) {
      Q_EMIT FieldChanged(i, Value(i));
    });
    if (i < 3) {
      auto* dot = new QLabel(QStringLiteral("."), this);
      dot->setAlignment(Qt::AlignCenter);
      layout->addWidget(dot, 0);
    }
  }
  setFocusProxy(m_fields[0]);
}

int IpAddressWidget::FilledCount() const {
  int n = 0;
  for (auto* f : m_fields) n += f->text().isEmpty() ? 0 : 1;
  return n;
}

int IpAddressWidget::Value(int i) const {
  const QString t = m_fields[static_cast<size_t>(i)]->text();
  return t.isEmpty() ? 0 : qBound(0, t.toInt(), 255);
}

void IpAddressWidget::SetValues(int a, int b, int c, int d) {
  const int v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) m_fields[static_cast<size_t>(i)]->setText(QString::number(v[i]));
}

void IpAddressWidget::Clear() {
  for (auto* f : m_fields) f->clear();
}

bool IpAddressWidget::eventFilter(QObject* watched, QEvent* event) {
  // A dot moves on to the next field, as in the usual IP-address control.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < 3; ++i) {
      if (watched == m_fields[static_cast<size_t>(i)] && (key->key() == Qt::Key_Period)) {
        if (!m_fields[static_cast<size_t>(i)]->text().isEmpty()) {
          m_fields[static_cast<size_t>(i + 1)]->setFocus();
          m_fields[static_cast<size_t>(i + 1)]->selectAll();
        }
        return true;
      }
    }
  }
  return QFrame::eventFilter(watched, event);
}
