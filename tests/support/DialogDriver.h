#pragma once
// Drives a real dialog the way a person would: presses buttons, types into controls, and
// reads and closes each modal window (message box, About box, file dialog) as it appears.

#include "platform/Window.h"
#include "support/QtPrinting.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace kelvane::test {

// A modal window that opened while the driver watched.
struct ModalBox {
  QPointer<QWidget> widget;
  QString kind;     // "message", "file", "menu" or "dialog"
  QString caption;  // window title
  // Message text; a dialog's label texts, or a menu's items ("-" for a separator), one a line.
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;

  // Presses the box's OK (or default) button.
  void Ok();
  // Presses Escape on the box.
  void Escape();
  // File dialog: confirms this file, or cancels.
  void ChooseFile(const QString& path);
  void Cancel();
  // Popup menu: chooses the item with this text (as the keyboard would).
  void ChooseMenuItem(const QString& text);
  bool IsOpen() const { return widget && widget->isVisible(); }
};

class DialogDriver {
public:
  explicit DialogDriver(CDialog& dialog);
  ~DialogDriver();

  // Runs the dialog modally and `steps` inside its message loop; when the steps return with
  // the dialog still open it is cancelled. Returns DoModal's result.
  int Run(const std::function<void()>& steps);

  QWidget* Widget(int id) const;
  bool IsEnabled(int id) const;
  bool HasFocus(int id) const;
  QString Text(int id) const;  // edit text or caption
  // IP-address control as "a.b.c.d", blank fields as empty parts ("..." when all blank).
  QString Ip(int id) const;
  void SetIp(int id, const QString& dotted);
  // Types like a person: focuses the control and sends the key strokes.
  void Type(int id, const QString& text);
  // Deletes every character of an edit with the keyboard.
  void Erase(int id);
  void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Clicks a button with the mouse; returns when its handler has returned.
  void Click(int id);
  QStringList Lines() const;  // the activity list

  // The next modal window that opens is given to `handler` (in the order queued); a window
  // with no handler waiting is recorded and closed (OK, or Cancel for a file dialog).
  // A handler that leaves its window open has it closed the same way when it returns.
  void OnBox(std::function<void(ModalBox&)> handler);
  const std::vector<ModalBox>& Boxes() const { return m_boxes; }
  QStringList BoxTexts() const;
  void ClearBoxes() { m_boxes.clear(); }

  // Processes events until `condition` holds or the time runs out.
  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

private:
  void Poll();
  ModalBox Describe(QWidget* window) const;

  CDialog& m_dialog;
  QTimer m_timer;
  std::deque<std::function<void(ModalBox&)>> m_handlers;
  std::vector<ModalBox> m_boxes;
  std::vector<QPointer<QWidget>> m_seen;  // windows shown and already handed out
};

}  // namespace kelvane::test
