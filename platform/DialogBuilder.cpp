/*
 * Walks a dialog template and makes a Qt widget for each control, with its place, state, focus
 * policy and signals taken from the template's data. Build must come before Controls and
 * FocusFirstTabStop, which read the lists it fills; a second Build starts those lists afresh.
 * CreateControl picks the widget for the kind and connects its signals to the host, which is held
 * by reference and so must outlive the window. The widgets are children of the window and are
 * deleted with it.
 */
#include "platform/DialogBuilder.h"

#include "platform/DialogUnits.h"
#include "platform/DialogWindow.h"
#include "platform/DialogWindowHost.h"
#include "platform/Icon.h"
#include "platform/IpAddressWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

DialogBuilder::DialogBuilder(const DialogTemplate& tpl, DialogWindowHost& host) : m_tpl(tpl), m_host(host) {}

DialogWindow* DialogBuilder::Build(QWidget* parent) {
  auto* window = new DialogWindow(&m_host, parent);
  window->setWindowTitle(QString::fromUtf8(m_tpl.caption));
  // CustomizeWindowHint turns off the default title bar buttons, so a close box is asked for only
  // with WS_SYSMENU.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (m_tpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  window->setWindowFlags(flags);
  const QFont font = DialogFont(m_tpl.fontFace, m_tpl.fontPoints);
  // The controls inherit this font, and the units below are measured from it, so captions and
  // control sizes scale together.
  window->setFont(font);
  const DialogBaseUnits units = DialogBaseUnits::Of(font);
  window->setFixedSize(units.ToPixels(0, 0, m_tpl.width, m_tpl.height).size());

  m_controls.clear();
  m_tabStops.clear();
  m_groupBoxes.clear();
  for (const ControlTemplate& c : m_tpl.controls) {
    QWidget* widget = CreateControl(c, window);
    widget->setGeometry(units.ToPixels(c.x, c.y, c.width, c.height));
    widget->setEnabled((c.style & WS_DISABLED) == 0);
    widget->setProperty("kelvaneId", c.id);
    widget->setProperty("kelvaneStyle", static_cast<uint>(c.style));
    // Several controls may have the id -1; in the map each would replace the one before.
    if (c.id != -1) {
      widget->setObjectName(QStringLiteral("control%1").arg(c.id));
      m_controls[c.id] = widget;
    }
    if (c.style & WS_TABSTOP) {
      widget->setFocusPolicy(Qt::StrongFocus);
      m_tabStops.push_back(widget);
    } else if (c.kind == ControlKind::PushButton) {
      // Tab skips such a button, but a click still focuses it.
      widget->setFocusPolicy(Qt::ClickFocus);
    }
  }
  // Template order is the stacking order: later controls must not cover earlier ones.
  for (QWidget* group : m_groupBoxes) group->lower();
  // Links neighbours in pairs: stops A, B, C give A to B, then B to C. With fewer than two stops
  // there is nothing to link.
  for (size_t i = 1; i < m_tabStops.size(); ++i) QWidget::setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
  return window;
}

void DialogBuilder::FocusFirstTabStop() const {
  for (QWidget* w : m_tabStops) {
    // Disabled stops are passed over; when none is enabled, the focus stays as it is.
    if (w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

QWidget* DialogBuilder::CreateControl(const ControlTemplate& c, DialogWindow* window) {
  DialogWindowHost* host = &m_host;
  const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
  switch (c.kind) {
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(window);
      if (c.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      // Set before the signal is connected, so the initial caption raises no EN_CHANGE.
      edit->setText(caption);
      QObject::connect(edit, &QLineEdit::textChanged, window,
                       [host, id = c.id] { host->RouteNotification(EN_CHANGE, id); });
      return edit;
    }
    case ControlKind::PushButton: {
      auto* button = new QPushButton(caption, window);
      // With auto-default on, a focused button would take the default role from the one marked
      // BS_DEFPUSHBUTTON.
      button->setAutoDefault(false);
      button->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
      // These two ids go straight to the host's commands, so a click on them raises no BN_CLICKED
      // for the message map.
      if (c.id == IDOK || c.id == IDCANCEL) {
        QObject::connect(button, &QPushButton::clicked, window,
                         [host, id = c.id] { id == IDOK ? host->OnOK() : host->OnCancel(); });
      } else {
        QObject::connect(button, &QPushButton::clicked, window,
                         [host, id = c.id] { host->RouteNotification(BN_CLICKED, id); });
      }
      return button;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(caption, window);
      label->setAlignment(Qt::AlignLeft | ((c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
      return label;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(window);
      // Text that is not a number gives resource 0; when no icon loads, the label stays empty.
      if (HICON icon = LoadIconResource(caption.toUInt())) {
        label->setPixmap(IconImages(icon).pixmap(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
      }
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::GroupBox: {
      auto* group = new QGroupBox(caption, window);
      // The caption sits on the frame line, a little in from the left.
      group->setStyleSheet(
          QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
                         "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
      m_groupBoxes.push_back(group);
      return group;
    }
    case ControlKind::IpAddress: {
      auto* ip = new IpAddressWidget(window);
      QObject::connect(ip, &IpAddressWidget::FieldChanged, window, [host, ip, id = c.id](int, int) {
        // The header lives only for this call, so a handler must copy what it wants to keep.
        NMHDR header = NotificationHeader(ip, static_cast<UINT>(id), IPN_FIELDCHANGED);
        host->RouteNotification(IPN_FIELDCHANGED, id, &header);
      });
      return ip;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(window);
      // With LBS_SORT, row numbers follow the sorted order, not the order of insertion.
      list->setSortingEnabled((c.style & LBS_SORT) != 0);
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      list->setUniformItemSizes(true);
      // Also fires when code changes the current row, not just on a user's choice.
      QObject::connect(list, &QListWidget::currentRowChanged, window,
                       [host, id = c.id](int) { host->RouteNotification(LBN_SELCHANGE, id); });
      return list;
    }
  }
  return new QWidget(window);  // not reached: every kind is handled above
}
