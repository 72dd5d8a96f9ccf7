#pragma once
// The dialog as the window system meets it while a handler runs: events queued the way the
// window system queues them (handled only when the thread takes its events, and input held
// back by a wait that takes none), a log of what reached the dialog, and the placement of the
// windows that handlers add.

#include <QObject>
#include <QRect>
#include <QStringList>

class QWidget;

namespace kelvane::test {

// Queues an expose of the whole window of `widget`, as when it is uncovered.
void QueueExpose(QWidget* widget);
// Queues a left-button click (press and release) at the centre of `target`.
void QueueClick(QWidget* target);

// Notes what reaches the dialog from Mark() on: paint events of its widgets and mouse
// presses on `pressTarget`, up to the first message box shown after the mark. As the thread
// delivers events one at a time, whatever is noted before that box came while the handler
// that shows it ran.
class HandlerEventLog : public QObject {
public:
  HandlerEventLog(QWidget* dialogWindow, QWidget* pressTarget);
  ~HandlerEventLog() override;

  void Mark();
  int paints = 0;   // dialog paints after the mark, before the box
  int presses = 0;  // presses on the target after the mark, before the box
  bool boxShown = false;
  int pressesInAll = 0;  // presses on the target at any time

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* m_dialog;
  QWidget* m_target;
  bool m_marked = false;
};

// The controls and labels of `dialogWindow` (not its group boxes, nor `except`) that
// `rect` overlaps, by id or caption.
QStringList ControlsOverlapping(QWidget* dialogWindow, const QRect& rect, const QWidget* except = nullptr);

}  // namespace kelvane::test
