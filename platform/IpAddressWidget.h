#pragma once
// The Qt widget of an IP-address control.

#include <QFrame>

#include <array>

class QLineEdit;

// Four fields of 0 to 255 separated by dots, one tab stop as a whole. Typing moves on to the
// next field after three digits (selecting its text), and on "." or space only from a field
// that holds text with the caret behind some of it and nothing selected; otherwise "." and
// space are swallowed, so that a dotted address typed over the one shown gives exactly that
// address. Left, Right and Backspace cross field borders; a value above 255 is replaced by
// 255 on screen; a field drops its leading zeros once the caret leaves it. A dotted address
// pasted into any field fills all four; other pasted text changes nothing.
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
  // Drops the leading zeros of field i ("07" shows as "7").
  void Normalize(int i);
  // Fills all four fields from a pasted dotted address; false (and nothing changed) for
  // any other text.
  bool PasteAddress(const QString& text);
  // Moves the focus to the next (or previous) tab stop outside this control.
  void LeaveByTab(bool forward);

  std::array<QLineEdit*, 4> m_fields{};
};
