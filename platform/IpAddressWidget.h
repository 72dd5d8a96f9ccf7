#pragma once
// The Qt widget of an IP-address control.

#include <QFrame>

#include <array>

class QLineEdit;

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
