#pragma once
// The Qt widget of an IP-address control.

#include <QFrame>

#include <array>

class QLineEdit;

// Four fields of 0 to 255 separated by dots, one tab stop as a whole. A click that gives the
// control the focus selects the field clicked, so that typing replaces it; a click while it
// has the focus places the caret. Typing moves on to the next field after three digits
// (selecting its text), and a digit typed into a full field with the caret at its end moves
// on and is typed there. "." or space move on only from a field that holds text with the
// caret behind some of it and nothing selected; otherwise they are swallowed, so that a
// dotted address typed over the one shown gives exactly that address. Left, Right and
// Backspace cross field borders. A typed value above 255 becomes 255, and a tip under the
// field says so ("256 is not a valid entry: 0 to 255") without taking the keyboard. A field
// drops its leading zeros once the caret leaves it. A dotted address pasted into any field
// (Ctrl+V, the context menu, or a middle click where the system has a selection) fills all
// four; other pasted text, and an address with a part above 255, change nothing.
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
  // The field's context menu, its Paste taken by PasteAddress.
  void ShowContextMenu(QLineEdit* field, const QPoint& globalPos);
  // The mouse and focus events of field i; true when the event is taken.
  bool FieldMouseOrFocus(int i, QEvent* event);

  std::array<QLineEdit*, 4> m_fields{};
  bool m_focused = false;                // the focus is in one of the fields
  QLineEdit* m_selectOnPress = nullptr;  // the field that a click just gave the focus to
};
