/*
 * Builds one address box out of four line edits and makes them behave as a single control. The
 * widget is the event filter of its fields, so their mouse, focus and key events pass through
 * eventFilter first; what it does not take goes on to the line edit, whose textEdited signal then
 * leads to Edited. Keyboard moves between fields go through GoToField, which also tidies the other
 * fields. m_focused and m_selectOnPress carry the state from a focus event to the mouse press that
 * follows it.
 */
#include "platform/IpAddressWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QToolTip>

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
    // The validator still lets three-digit numbers above 255 through as unfinished input, which is
    // why Edited caps them.
    field->setValidator(new QIntValidator(0, 255, field));
    field->setObjectName(QStringLiteral("field%1").arg(i));
    field->installEventFilter(this);
    m_fields[static_cast<size_t>(i)] = field;
    layout->addWidget(field, 1);
    // Only the first field is reached by Tab; the others by typing, arrows or the mouse.
    field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    connect(field, &QLineEdit::textChanged, this, [this, i](const QString&) { Q_EMIT FieldChanged(i, Value(i)); });
    // textEdited comes only from the user's edits, so a text set by SetValues or Normalize reports
    // FieldChanged without running Edited.
    connect(field, &QLineEdit::textEdited, this, [this, i](const QString&) { Edited(i); });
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
  // SetValues does not check its numbers, so the bound is applied here: a field showing 300 reads
  // as 255.
  return t.isEmpty() ? 0 : qBound(0, t.toInt(), 255);
}

void IpAddressWidget::SetValues(int a, int b, int c, int d) {
  const int v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) m_fields[static_cast<size_t>(i)]->setText(QString::number(v[i]));
}

void IpAddressWidget::Normalize(int i) {
  QLineEdit* field = m_fields[static_cast<size_t>(i)];
  // A single "0" and a blank field stay as they are; "000" becomes "0".
  if (field->text().size() > 1 && field->text().startsWith(QLatin1Char('0')))
    field->setText(QString::number(field->text().toInt()));
}

bool IpAddressWidget::PasteAddress(const QString& text) {
  static const QRegularExpression dotted(QStringLiteral("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\s*$"));
  const QRegularExpressionMatch match = dotted.match(text);
  if (!match.hasMatch()) return false;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = match.captured(i + 1).toInt();
    if (v[i] > 255) return false;
  }
  SetValues(v[0], v[1], v[2], v[3]);
  GoToField(3, Caret::End);
  return true;
}

void IpAddressWidget::GoToField(int i, Caret caret) {
  // The caret leaves whichever field it was in.
  for (int f = 0; f < 4; ++f)
    if (f != i) Normalize(f);
  QLineEdit* field = m_fields[static_cast<size_t>(i)];
  // With this reason FieldMouseOrFocus does not take the focus for a click's, so the next press
  // places the caret.
  field->setFocus(Qt::OtherFocusReason);
  switch (caret) {
    case Caret::SelectAll: field->selectAll(); break;
    case Caret::Start: field->setCursorPosition(0); break;
    case Caret::End: field->setCursorPosition(static_cast<int>(field->text().size())); break;
  }
}

// Caps the value first and moves on second. Typing 256 into field 0 puts 255 there, which leaves
// the caret at 3, so field 1 is selected next. A digit inserted in the middle of a value up to 255
// leaves the caret before 3, and the focus stays.
void IpAddressWidget::Edited(int i) {
  QLineEdit* field = m_fields[static_cast<size_t>(i)];
  const QString typed = field->text();
  const bool tooHigh = typed.toInt() > 255;
  if (tooHigh) field->setText(QStringLiteral("255"));
  if (i < 3 && field->text().size() == 3 && field->cursorPosition() == 3) GoToField(i + 1, Caret::SelectAll);
  // Shown after the move, which would take it away; a tip never takes the keyboard.
  if (tooHigh)
    QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())),
                       QStringLiteral("%1 is not a valid entry: 0 to 255").arg(typed), field);
}

void IpAddressWidget::LeaveByTab(bool forward) {
  for (int f = 0; f < 4; ++f) Normalize(f);
  // Starts at the outer field on the side of the move. Going back from field 2 itself would meet
  // field 0, which the loop takes for the end of a full round, and the focus would not move.
  QWidget* w = forward ? m_fields[3] : m_fields[0];
  for (int guard = 0; guard < 1000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == m_fields[0] || w == m_fields[3]) return;  // round the chain and back
    if (isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

void IpAddressWidget::ShowContextMenu(QLineEdit* field, const QPoint& globalPos) {
  QMenu* menu = field->createStandardContextMenu();
  const QString paste = QLineEdit::tr("&Paste");
  for (QAction* action : menu->actions()) {
    if (!action->text().startsWith(paste)) continue;
    // Cuts off the line edit's own paste; otherwise both would run and the raw text would also go
    // into this one field.
    action->disconnect(field);
    connect(action, &QAction::triggered, this, [this] { PasteAddress(QGuiApplication::clipboard()->text()); });
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

bool IpAddressWidget::FieldMouseOrFocus(int i, QEvent* event) {
  QLineEdit* field = m_fields[static_cast<size_t>(i)];
  QClipboard* clipboard = QGuiApplication::clipboard();
  switch (event->type()) {
    // Only a click that brings the focus from outside arms the selection; moving from one field to
    // another leaves m_focused true.
    case QEvent::FocusIn:
      // The focus comes before the press of the click that gave it.
      m_selectOnPress =
          !m_focused && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason ? field : nullptr;
      m_focused = true;
      return false;
    case QEvent::FocusOut:
      Normalize(i);
      m_selectOnPress = nullptr;
      // The new focus widget is set before the old one hears of it.
      m_focused = isAncestorOf(QApplication::focusWidget());
      return false;
    case QEvent::MouseButtonPress: {
      const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
      // A window that is not active yet gives no focus events: a press that comes before them
      // gives the focus too.
      const bool select = (m_selectOnPress == field || !m_focused) && button == Qt::LeftButton;
      m_selectOnPress = nullptr;
      if (select) field->selectAll();
      // Taking the press keeps the line edit from placing the caret, which would drop the
      // selection; a taken middle press leaves the paste to the release.
      return select || (button == Qt::MiddleButton && clipboard->supportsSelection());
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton || !clipboard->supportsSelection())
        return false;
      PasteAddress(clipboard->text(QClipboard::Selection));
      return true;
    case QEvent::ContextMenu: ShowContextMenu(field, static_cast<QContextMenuEvent*>(event)->globalPos()); return true;
    default: return false;
  }
}

// Finds which field the event is for, then offers it to FieldMouseOrFocus before looking at keys.
// True means taken: the line edit does not see the event.
bool IpAddressWidget::eventFilter(QObject* watched, QEvent* event) {
  int i = 0;
  while (i < 4 && watched != m_fields[static_cast<size_t>(i)]) ++i;
  if (i == 4) return QFrame::eventFilter(watched, event);
  if (FieldMouseOrFocus(i, event)) return true;
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  QLineEdit* field = m_fields[static_cast<size_t>(i)];
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->matches(QKeySequence::Paste)) {
    // Taken even when the clipboard holds no address, so the line edit does not paste the text
    // into one field.
    PasteAddress(QGuiApplication::clipboard()->text());
    return true;
  }
  // A selection counts as neither start nor end, so Backspace deletes it and an arrow key first
  // drops it. A blank field is both at once.
  const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
  const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
  switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
      if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) break;  // Alt+Space: the system menu
      // A separator moves on only from a field whose value was typed up to the caret: right
      // after an automatic move (the next field selected) or over a selected field it is
      // swallowed, so "1.2.3.4" typed over any address gives 1.2.3.4. It is never typed into
      // a field.
      if (i < 3 && !field->text().isEmpty() && field->cursorPosition() > 0 && !field->hasSelectedText())
        GoToField(i + 1, Caret::SelectAll);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
      if (!atStart || i == 0) break;
      // Backspace at a border only moves the caret; the digit before it goes with the next press.
      GoToField(i - 1, Caret::End);
      return true;
    case Qt::Key_Right:
      if (!atEnd || i == 3) break;
      GoToField(i + 1, Caret::Start);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) break;
      LeaveByTab(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    default:
      // A digit typed into a full field with the caret at its end goes on into the next one.
      if (i < 3 && atEnd && field->text().size() == field->maxLength() && key->text().size() == 1 &&
          key->text().front() >= QLatin1Char('0') && key->text().front() <= QLatin1Char('9') &&
          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit* next = m_fields[static_cast<size_t>(i + 1)];
        GoToField(i + 1, Caret::SelectAll);
        // The copy passes through this filter again for the next field. That field is now selected
        // or blank, so atEnd or the length test fails there and the digit reaches the line edit:
        // with 192 in a full field, typing 1 starts the next field with 1.
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(next, &again);
        return true;
      }
      break;
  }
  return QFrame::eventFilter(watched, event);
}
