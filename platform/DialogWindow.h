#pragma once
// The Qt side of a dialog: the QDialog that a CDialog runs, and the IP-address control.

#include "platform/Types.h"

#include <QDialog>
#include <QFrame>

#include <array>

class CDialog;
class QLineEdit;

class DialogWindow : public QDialog {
  Q_OBJECT
public:
  DialogWindow(CDialog* owner, QWidget* parent);
  CDialog* Owner() const { return m_owner; }
  // The popup that stands for the title bar's system menu.
  void ShowSystemMenu(const QPoint& globalPos);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;
  void accept() override;

private:
  CDialog* m_owner;
};

// Four fields of 0 to 255 separated by dots, one tab stop as a whole. Typing moves on to the
// next field after three digits and on "." or space; Left, Right and Backspace cross field
// borders; a value above 255 is replaced by 255 on screen.
class IpAddressWidget : public QFrame {
  Q_OBJECT
public:
  explicit IpAddressWidget(QWidget* parent);
  QLineEdit* Field(int i) const { return m_fields[static_cast<size_t>(i)]; }
  int FilledCount() const;
  int Value(int i) const;  // a blank field reads as 0
  void SetValues(int a, int b, int c, int d);
  void Clear();

Q_SIGNALS:
  void FieldChanged(int field, int value);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  enum class Caret { SelectAll, Start, End };
  void GoToField(int i, Caret caret);
  void Edited(int i);
  // Moves the focus to the next (or previous) tab stop outside this control.
  void LeaveByTab(bool forward);

  std::array<QLineEdit*, 4> m_fields{};
};
