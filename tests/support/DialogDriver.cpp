/*
 * Drives a modal dialog from inside its own event loop. Run enters DoModal and lets one timer
 * start the steps, while a second timer keeps calling Poll, so a step that blocks in a message
 * box's nested loop can still be released. Poll records a newly shown modal window or popup as a
 * ModalBox, passes it to the next queued handler and closes it if the handler has not. A handler
 * must therefore be queued before the step that opens its window.
 */
#include "support/DialogDriver.h"
#include "res/Resource.h"

#include "platform/DialogWindow.h"
#include "platform/IpAddressWidget.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace kelvane::test {

void ModalBox::Ok() {
  if (!IsOpen()) return;
  if (auto* box = qobject_cast<QMessageBox*>(widget.data())) {
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
      return;
    }
    box->accept();
    return;
  }
  for (QPushButton* b : widget->findChildren<QPushButton*>()) {
    if (b->isDefault()) {
      b->click();
      // The click may destroy the dialog along with the buttons being looped over, so nothing is
      // touched after it.
      return;
    }
  }
  QTest::keyClick(widget.data(), Qt::Key_Return);
}

void ModalBox::Escape() {
  if (IsOpen()) QTest::keyClick(widget.data(), Qt::Key_Escape);
}

void ModalBox::ChooseFile(const QString& path) {
  if (auto* dialog = qobject_cast<QFileDialog*>(widget.data())) {
    dialog->selectFile(path);
    // QFileDialog::accept is protected, so it is called by name as a slot.
    QMetaObject::invokeMethod(dialog, "accept");
  }
}

void ModalBox::ChooseMenuItem(const QString& text) {
  auto* menu = qobject_cast<QMenu*>(widget.data());
  if (!menu) return;
  for (QAction* a : menu->actions()) {
    // The match is on the action's whole text, including any & that marks its shortcut letter:
    // "&Copy" is not found as "Copy".
    if (a->text() == text) {
      menu->setActiveAction(a);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
  }
}

void ModalBox::Cancel() {
  if (auto* menu = qobject_cast<QMenu*>(widget.data())) {
    menu->close();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(widget.data())) dialog->reject();
}

DialogDriver::DialogDriver(CDialog& dialog) : m_dialog(dialog) {
  // Polling starts here, before Run, so a message box shown while the dialog initialises is
  // already answered.
  m_timer.setInterval(5);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
  m_timer.start();
}

DialogDriver::~DialogDriver() { m_timer.stop(); }

int DialogDriver::Run(const std::function<void()>& steps) {
  // The steps start once the dialog's own loop runs: a message box shown while the dialog
  // initialises has a loop of its own, and the steps must not run inside that one.
  QTimer starter;
  starter.setInterval(5);
  QObject::connect(&starter, &QTimer::timeout, [this, &starter, steps] {
    DialogWindow* window = m_dialog.GetDialogWindow();
    // While a box from initialisation is up, it is the active modal widget, so this returns and
    // tries again 5 ms later.
    if (!window || !window->isVisible() || QApplication::activeModalWidget() != window) return;
    // Stopped before the steps, which may run event loops of their own, so that they run once.
    starter.stop();
    steps();
    // A dialog that the steps have already ended keeps its own result; only one still open gets
    // IDCANCEL.
    if (m_dialog.GetDialogWindow() && m_dialog.GetDialogWindow()->isVisible()) m_dialog.EndDialog(IDCANCEL);
  });
  starter.start();
  return m_dialog.DoModal();
}

QWidget* DialogDriver::Widget(int id) const {
  CWnd* item = m_dialog.GetDlgItem(id);
  return item ? item->GetSafeHwnd() : nullptr;
}

bool DialogDriver::IsEnabled(int id) const {
  QWidget* w = Widget(id);
  return w && w->isEnabled();
}

bool DialogDriver::HasFocus(int id) const {
  QWidget* w = Widget(id);
  if (!w || !m_dialog.GetDialogWindow()) return false;
  // The window's own focus widget is asked, so the answer does not depend on the window being
  // active. A focused child inside the control counts too.
  QWidget* focus = m_dialog.GetDialogWindow()->focusWidget();
  return focus && (focus == w || w->isAncestorOf(focus));
}

QString DialogDriver::Text(int id) const {
  CString text;
  if (CWnd* item = m_dialog.GetDlgItem(id)) item->GetWindowText(text);
  return text;
}

QString DialogDriver::Ip(int id) const {
  auto* ip = qobject_cast<IpAddressWidget*>(Widget(id));
  if (!ip) return QString();
  QStringList parts;
  for (int i = 0; i < 4; ++i) parts << ip->Field(i)->text();
  return parts.join('.');
}

void DialogDriver::SetIp(int id, const QString& dotted) {
  auto* ip = qobject_cast<IpAddressWidget*>(Widget(id));
  if (!ip) return;
  const QStringList parts = dotted.split('.');
  // Missing parts blank their fields and extra ones are ignored: "10.0.5" fills three fields and
  // clears the fourth.
  for (int i = 0; i < 4; ++i) ip->Field(i)->setText(i < parts.size() ? parts[i] : QString());
}

void DialogDriver::Type(int id, const QString& text) {
  QWidget* w = Widget(id);
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(w, text);
}

void DialogDriver::Erase(int id) {
  auto* edit = qobject_cast<QLineEdit*>(Widget(id));
  if (!edit) return;
  edit->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(edit, Qt::Key_End);
  while (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
}

void DialogDriver::PressKey(int key, Qt::KeyboardModifiers modifiers) {
  QWidget* window = m_dialog.GetDialogWindow();
  if (!window) return;
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

void DialogDriver::Click(int id) {
  // The click is delivered directly, so a handler that shows a modal box holds this call until the
  // box closes; Poll runs meanwhile in that box's loop.
  if (QWidget* w = Widget(id)) QTest::mouseClick(w, Qt::LeftButton);
}

QStringList DialogDriver::Lines() const {
  QStringList lines;
  if (auto* list = qobject_cast<QListWidget*>(Widget(IDC_ACTIVITY))) {
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  }
  return lines;
}

void DialogDriver::OnBox(std::function<void(ModalBox&)> handler) { m_handlers.push_back(std::move(handler)); }

QStringList DialogDriver::BoxTexts() const {
  QStringList texts;
  for (const ModalBox& b : m_boxes) texts << b.text;
  return texts;
}

bool DialogDriver::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    // The condition is tested before the deadline, so a timeout of 0 still tests it once.
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

ModalBox DialogDriver::Describe(QWidget* window) const {
  ModalBox box;
  box.widget = window;
  box.caption = window->windowTitle();
  if (auto* message = qobject_cast<QMessageBox*>(window)) {
    box.kind = QStringLiteral("message");
    box.text = message->text();
    box.icon = message->icon();
  } else if (qobject_cast<QFileDialog*>(window)) {
    box.kind = QStringLiteral("file");
  } else if (auto* menu = qobject_cast<QMenu*>(window)) {
    box.kind = QStringLiteral("menu");
    QStringList texts;
    // A menu of Open, a separator and Quit becomes the three lines "Open", "-" and "Quit".
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    box.text = texts.join('\n');
  } else {
    box.kind = QStringLiteral("dialog");
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) texts << label->text();
    }
    box.text = texts.join('\n');
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->text().isEmpty()) box.buttons << b->text();
  }
  return box;
}

void DialogDriver::Poll() {
  // An open menu is a popup and not the active modal widget, so popups are looked for first.
  QWidget* modal = QApplication::activePopupWidget();
  if (!modal) modal = QApplication::activeModalWidget();
  // A window that closed may open again (the system menu does), or a new one may get the
  // address of one that is gone: forget every window that is no longer shown.
  std::erase_if(m_seen, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
  if (!modal || modal == m_dialog.GetDialogWindow() || !modal->isVisible()) return;
  if (std::find(m_seen.begin(), m_seen.end(), modal) != m_seen.end()) return;
  // Noted before the handler runs, so that later polls pass over this window until it has been
  // hidden.
  m_seen.emplace_back(modal);
  if (qEnvironmentVariableIsSet("KELVANE_DRIVER_DEBUG"))
    qWarning("driver: %s %s", modal->metaObject()->className(), qPrintable(modal->windowTitle()));
  ModalBox box = Describe(modal);
  m_boxes.push_back(box);
  const size_t index = m_boxes.size() - 1;
  if (!m_handlers.empty()) {
    // Taken off the queue before the call, so a handler may itself queue others with OnBox.
    auto handler = std::move(m_handlers.front());
    m_handlers.pop_front();
    handler(box);
    m_boxes[index] = box;
  }
  // IsOpen is false also when the handler's action deleted the window, as the QPointer is then
  // null.
  if (box.IsOpen()) {
    if (box.kind == QStringLiteral("file") || box.kind == QStringLiteral("menu")) {
      box.Cancel();
    } else {
      box.Ok();
    }
  }
}

}  // namespace kelvane::test
