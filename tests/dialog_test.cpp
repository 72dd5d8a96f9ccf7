// The main dialog as a person meets it: its controls, their first state, the system menu
// with the About box, and the ways the dialog ends.
#include "app/KelvaneDlg.h"
#include "platform/DialogUnits.h"
#include "platform/DialogWindow.h"
#include "platform/IPAddressCtrl.h"
#include "platform/IpAddressWidget.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <cstdlib>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

// One expected row per control. `className` is the exact meta-object name, so a subclass with its
// own Q_OBJECT would not match. A null `caption` means the text is not compared, while "" demands
// that it is empty.
struct ControlFacts {
  int id;
  const char* className;
  const char* caption;
  bool enabledAtStart;
};

// The table fixes each control's class, caption and enabled state, and the lines after it fix what
// the table can't hold: the preset addresses, the focus, the empty activity list, the title and
// the hidden echo of the password.
TEST(MainDialog, StartsWithEveryControlInItsFirstState) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    const ControlFacts facts[] = {
        {IDC_FIRMWARE_PATH, "QLineEdit", "", true},
        {IDC_UPDATE_NOW, "QPushButton", "UPDATE NOW", false},
        {IDC_CHOOSE_FIRMWARE, "QPushButton", "Choose firmware", false},
        {IDC_UPDATE_PCS_IP, "IpAddressWidget", nullptr, true},
        {IDC_PASSWORD, "QLineEdit", "", false},
        {IDC_SEND_PASSWORD, "QPushButton", "Send password", false},
        {IDC_START_SERVER, "QPushButton", "Start update server", true},
        {IDC_SERVER_IP, "IpAddressWidget", nullptr, true},
        {IDC_ACTIVITY, "QListWidget", nullptr, true},
        {IDC_BATCH_PCS_IP, "IpAddressWidget", nullptr, true},
        {IDC_CONNECT, "QPushButton", "Connect", true},
        {IDC_BATCH_SETTING, "QPushButton", "Batch setting", false},
    };
    for (const ControlFacts& f : facts) {
      SCOPED_TRACE(f.id);
      QWidget* w = drv.Widget(f.id);
      // An ASSERT inside this lambda leaves only the lambda, so one missing control skips the
      // remaining checks here but the box check after `Run` still happens.
      ASSERT_NE(w, nullptr);
      EXPECT_STREQ(w->metaObject()->className(), f.className);
      if (f.caption) {
        EXPECT_EQ(drv.Text(f.id), QString::fromUtf8(f.caption));
      }
      EXPECT_EQ(drv.IsEnabled(f.id), f.enabledAtStart);
    }
    EXPECT_EQ(drv.Ip(IDC_UPDATE_PCS_IP), "192.168.1.10");
    EXPECT_EQ(drv.Ip(IDC_BATCH_PCS_IP), "192.168.1.10");
    EXPECT_EQ(drv.Ip(IDC_SERVER_IP), kelvane::test::kPcAddress);
    EXPECT_TRUE(drv.HasFocus(IDC_FIRMWARE_PATH));
    EXPECT_TRUE(drv.Lines().isEmpty());
    EXPECT_EQ(dlg.GetDialogWindow()->windowTitle(), "TMV5-45h firmware update tool");
    EXPECT_EQ(qobject_cast<QLineEdit*>(drv.Widget(IDC_PASSWORD))->echoMode(), QLineEdit::Password);
  });
  // Checked after `Run`, so a box opened at any point of the dialog's life counts. The joined
  // texts go into the failure message, to show which box came up.
  EXPECT_TRUE(drv.Boxes().empty()) << drv.BoxTexts().join('|').toStdString();
}

TEST(MainDialog, LabelsAndGroupBoxesFrameTheirControls) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    QWidget* window = dlg.GetDialogWindow();
    QStringList labels;
    // Only direct children are taken, so labels nested inside other widgets stay out.
    // `findChildren` keeps the child order, which makes the expected list a check of order as well
    // as of text; "PCS IP:" is in it twice, once for each group.
    for (QLabel* l : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) labels << l->text();
    EXPECT_EQ(labels, (QStringList{"PCS IP:", "Password:", "Server PC IP:", "PCS IP:"}));

    QGroupBox* update = nullptr;
    QGroupBox* batch = nullptr;
    // The conditional yields one of the two pointers as the target of the assignment. Any title
    // other than "Update" lands in `batch`, and a later box overwrites an earlier one, so the
    // title of `batch` still has to be checked below.
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) (g->title() == "Update" ? update : batch) = g;
    ASSERT_TRUE(update && batch);
    EXPECT_EQ(batch->title(), "Batch");
    for (int id : {IDC_FIRMWARE_PATH, IDC_UPDATE_NOW, IDC_CHOOSE_FIRMWARE, IDC_UPDATE_PCS_IP, IDC_PASSWORD,
                   IDC_SEND_PASSWORD, IDC_START_SERVER, IDC_SERVER_IP, IDC_ACTIVITY}) {
      // `geometry()` is relative to the parent, so these comparisons hold only while the group
      // boxes and the controls share the dialog window as parent. Making a control a child of its
      // group box would shift its rectangle and break them.
      EXPECT_TRUE(update->geometry().contains(drv.Widget(id)->geometry())) << id;
      EXPECT_FALSE(batch->geometry().intersects(drv.Widget(id)->geometry())) << id;
    }
    for (int id : {IDC_BATCH_PCS_IP, IDC_CONNECT, IDC_BATCH_SETTING})
      EXPECT_TRUE(batch->geometry().contains(drv.Widget(id)->geometry())) << id;
    // Group boxes lie beneath the controls they frame, so every control can be clicked.
    for (int id : {IDC_FIRMWARE_PATH, IDC_START_SERVER, IDC_ACTIVITY, IDC_CONNECT}) {
      const QPoint centre = drv.Widget(id)->geometry().center();
      // `childAt` gives the deepest visible child at the point. For a composite control such as
      // the list that is an inner widget, its viewport, which is why an ancestor of the hit is
      // accepted too.
      QWidget* hit = window->childAt(centre);
      EXPECT_TRUE(hit == drv.Widget(id) || drv.Widget(id)->isAncestorOf(hit)) << id;
    }
    // Captions are not clipped.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
      // Compares the bare text with the full button width; the style's margins are not taken into
      // account.
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << b->text().toStdString();
    }
  });
}

// Climbs from `w` through its parents to the first widget with a positive `kelvaneId` property.
// The focus in an IP-address control sits on an inner line edit, and this turns it into the id of
// the whole control. A widget without the property reads as 0 and the climb goes on; a null `w`,
// or no id up to the top, gives 0.
int ControlIdOf(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (const int id = w->property("kelvaneId").toInt(); id > 0) return id;
  }
  return 0;
}

// Tab and Shift+Tab, pressed as a person does, go once round the controls in template order;
// each IP-address control is one stop.
TEST(MainDialog, TabKeyVisitsControlsInTemplateOrder) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    // Enable everything so that the whole round can be walked.
    for (int id : {IDC_UPDATE_NOW, IDC_CHOOSE_FIRMWARE, IDC_PASSWORD, IDC_SEND_PASSWORD, IDC_BATCH_SETTING})
      dlg.GetDlgItem(id)->EnableWindow(TRUE);
    // The firmware path stands at both ends, so the 13 entries describe 12 stops and the step that
    // closes the round. The disabled controls had to be enabled first, because Qt's Tab order
    // passes over them.
    const std::vector<int> order{IDC_FIRMWARE_PATH, IDC_UPDATE_NOW,    IDC_CHOOSE_FIRMWARE, IDC_UPDATE_PCS_IP,
                                 IDC_PASSWORD,      IDC_SEND_PASSWORD, IDC_START_SERVER,    IDC_SERVER_IP,
                                 IDC_ACTIVITY,      IDC_BATCH_PCS_IP,  IDC_CONNECT,         IDC_BATCH_SETTING,
                                 IDC_FIRMWARE_PATH};
    // Asks the window and not the application for its focus widget, so the answer does not depend
    // on the window being active.
    const auto focused = [&] { return ControlIdOf(dlg.GetDialogWindow()->focusWidget()); };
    ASSERT_EQ(focused(), IDC_FIRMWARE_PATH);
    std::vector<int> forward{focused()};
    for (std::size_t i = 1; i < order.size(); ++i) {
      drv.PressKey(Qt::Key_Tab);
      forward.push_back(focused());
    }
    EXPECT_EQ(forward, order);
    // Starts where the forward round ended, on the firmware path again, so walking back must give
    // the same list reversed.
    std::vector<int> backward{focused()};
    for (std::size_t i = 1; i < order.size(); ++i) {
      // Qt reports Shift+Tab as `Key_Backtab` with the Shift modifier, not as `Key_Tab`.
      drv.PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
      backward.push_back(focused());
    }
    EXPECT_EQ(backward, std::vector<int>(order.rbegin(), order.rend()));
  });
}

// Keys typed into the first field of a blank IP-address control: text as typed, '<' and '>'
// the arrow keys, '#' Backspace.
TEST(MainDialog, IpAddressControlTakesTypingFieldByField) {
  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"19216811", "192.168.11."},                             // three digits move on
      {"10 1 2 3", "10.1.2.3"},                                // so does a space
      {"10.1.2.3", "10.1.2.3"},                                // and a dot
      {"1..2", "1.2.."},                                       // a dot in an empty field stays there
      {"1.2.3.4.5", "1.2.3.45"},                               // the last field keeps the caret
      {"999", "255..."},                                       // above 255: 255, on screen
      {"300.25", "255.25.."},      {"1.2.3.4##5", "1.2.35."},  // Backspace crosses back to the end of the field before
      {"1.2<<0", "10.2.."},                                    // so does Left
      {"1.2<<0>7", "10.72.."},                                 // and Right forward, to the start of the next field
      {"12<3", "132..."},                                      // within a field the arrows only move the caret
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.keys);
      // All cases share one dialog, so the fields are blanked before each; digits left by the case
      // before would mix with the new ones.
      drv.SetIp(IDC_BATCH_PCS_IP, "...");
      drv.Widget(IDC_BATCH_PCS_IP)->setFocus(Qt::OtherFocusReason);
      for (const char* k = c.keys; *k; ++k) {
        // Looked up again for every key, because a key can move the focus to another field and
        // `keyClick` sends to exactly the widget it is given. A pointer kept from the first key
        // would go on typing into the first field.
        QWidget* focus = dlg.GetDialogWindow()->focusWidget();
        ASSERT_EQ(ControlIdOf(focus), IDC_BATCH_PCS_IP);
        switch (*k) {
          case '<': QTest::keyClick(focus, Qt::Key_Left); break;
          case '>': QTest::keyClick(focus, Qt::Key_Right); break;
          case '#': QTest::keyClick(focus, Qt::Key_Backspace); break;
          default: QTest::keyClick(focus, *k); break;
        }
      }
      EXPECT_EQ(drv.Ip(IDC_BATCH_PCS_IP), QString::fromLatin1(c.shown));
      // What the program reads is what the control shows.
      const QStringList parts = QString::fromLatin1(c.shown).split('.');
      DWORD expected = 0;
      // Packs the parts with the first one in the highest byte. `split` keeps empty parts and
      // `toInt` makes them 0, so "192.168.11." gives four parts and 0xC0A80B00.
      for (const QString& part : parts) expected = (expected << 8) | static_cast<DWORD>(part.toInt());
      DWORD address = 0;
      dlg.m_ipBatchPcs.GetAddress(address);
      EXPECT_EQ(address, expected);
    }
  });
}

// A dotted address typed over the one shown gives exactly that address, however the control
// was reached. Keys: text as typed, '#' Backspace, '^' Ctrl+V and '@' Paste of the context
// menu (with `clipboard` on the clipboard). `notice`: the tip shown when the keys are typed.
TEST(MainDialog, AddressTypedOverTheOneShownIsTheAddressGiven) {
  // The ways to arrive at the control. They differ in what is selected and where the caret stands
  // at the first key, which decides whether a digit replaces the old number or is added to it.
  enum class Reach { Click, ClickAndSelectAll, ClickThenAtItsEnd, DoubleClick, TabFromFirmwarePath, ClickThirdField };
  const struct {
    const char* what;
    int id;
    const char* shown;
    Reach reach;
    const char* keys;
    const char* clipboard;
    const char* given;
    const char* notice = "";
  } cases[] = {
      {"a click selects the field it gives the focus to", IDC_UPDATE_PCS_IP, "192.168.1.10", Reach::Click, "127.0.0.2",
       "", "127.0.0.2"},
      {"Batch group", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "127.10.1.6", "", "127.10.1.6"},
      {"Update group", IDC_UPDATE_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "192.168.1.20", "", "192.168.1.20"},
      {"a digit at the end of a full field goes on", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickThenAtItsEnd, "7",
       "", "192.7.1.10"},
      {"a dot right after three digits", IDC_BATCH_PCS_IP, "127.0.0.6", Reach::DoubleClick, "127.10.1.6", "",
       "127.10.1.6"},
      {"Tab from the firmware path", IDC_UPDATE_PCS_IP, "198.18.0.1", Reach::TabFromFirmwarePath, "10.1.2.3", "",
       "10.1.2.3"},
      {"above 255: 255, said at once, typing goes on", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::Click, "2567", "",
       "255.7.1.10", "256 is not a valid entry: 0 to 255"},
      {"leading zeros dropped", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "127.0.0.7", "",
       "127.0.0.7"},
      {"typed zeros", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "010.000.01.7", "", "10.0.1.7"},
      {"zeros of the last field, dropped as the caret leaves", IDC_BATCH_PCS_IP, "192.168.1.10",
       Reach::ClickAndSelectAll, "1.2.3.07", "", "1.2.3.7"},
      {"no dots after full fields", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "1921681.20", "",
       "192.168.1.20"},
      {"spaces as dots", IDC_SERVER_IP, "198.18.0.1", Reach::ClickAndSelectAll, "10 1 2 3", "", "10.1.2.3"},
      {"Backspace across a field", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "10.1###2.5.6.7", "",
       "12.5.6.7"},
      {"paste into the third field", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickThirdField, "^", " 192.168.1.20 ",
       "192.168.1.20"},
      {"paste from the context menu", IDC_UPDATE_PCS_IP, "192.168.1.10", Reach::ClickThirdField, "@", "10.20.30.40",
       "10.20.30.40"},
      {"pasted text that is no address", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "^", "192.168.1",
       "192.168.1.10"},
      {"a pasted address with a part above 255", IDC_BATCH_PCS_IP, "192.168.1.10", Reach::ClickAndSelectAll, "^",
       "192.168.1.256", "192.168.1.10"},
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    // Active, as the window a person types into is: focus changes reach the controls.
    dlg.GetDialogWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.GetDialogWindow()));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      drv.Widget(IDC_FIRMWARE_PATH)->setFocus(Qt::OtherFocusReason);  // the focus comes from outside
      // Set before the control is reached, so that the click or Tab acts on the text that the case
      // starts from.
      drv.SetIp(c.id, QString::fromLatin1(c.shown));
      auto* ip = qobject_cast<IpAddressWidget*>(drv.Widget(c.id));
      ASSERT_NE(ip, nullptr);
      QLineEdit* first = ip->Field(0);
      switch (c.reach) {
        case Reach::Click: QTest::mouseClick(first, Qt::LeftButton); break;
        case Reach::ClickAndSelectAll:
          QTest::mouseClick(first, Qt::LeftButton);
          QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
          break;
        case Reach::ClickThenAtItsEnd:
          QTest::mouseClick(first, Qt::LeftButton);
          // The first click leaves the field selected; this second one, near the right edge,
          // should put the caret behind the last digit. The two checks after it make sure of that,
          // since with a selection left the digit would replace the number and the case would test
          // something else.
          QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 2, first->height() / 2));
          ASSERT_EQ(first->cursorPosition(), first->text().size());
          ASSERT_FALSE(first->hasSelectedText());
          break;
        case Reach::DoubleClick: QTest::mouseDClick(first, Qt::LeftButton); break;
        case Reach::TabFromFirmwarePath:
          drv.PressKey(Qt::Key_Tab);
          ASSERT_EQ(dlg.GetDialogWindow()->focusWidget(), first);
          break;
        case Reach::ClickThirdField: QTest::mouseClick(ip->Field(2), Qt::LeftButton); break;
      }
      // Set for every case, also to the empty string, so that no case can paste the text of the
      // one before.
      QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
      for (const char* k = c.keys; *k; ++k) {
        QWidget* focus = dlg.GetDialogWindow()->focusWidget();
        // Also catches a key that let the focus slip out of the control, before the next key goes
        // to a foreign widget.
        ASSERT_TRUE(ip->isAncestorOf(focus));
        switch (*k) {
          case '#': QTest::keyClick(focus, Qt::Key_Backspace); break;
          case '^': QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier); break;
          case '@': {
            // Registered before the event is sent, so that the handler is waiting when the menu
            // opens.
            drv.OnBox([](ModalBox& menu) {
              // Matched by its beginning, because a menu item's text can go on after the label,
              // for instance with its shortcut. The label comes from Qt's own translation and so
              // follows the language in use.
              for (const QString& item : menu.text.split('\n'))
                if (item.startsWith(QLineEdit::tr("&Paste"))) menu.ChooseMenuItem(item);
            });
            // `Boxes` keeps growing over all cases, so the wait compares with the count taken just
            // before the menu. It also waits for the popup to be gone, since the next key must
            // reach the field and not the menu.
            const std::size_t boxes = drv.Boxes().size();
            const QPoint spot(focus->width() / 2, focus->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, spot, focus->mapToGlobal(spot));
            QCoreApplication::sendEvent(focus, &event);
            ASSERT_TRUE(DialogDriver::WaitUntil(
                [&] { return drv.Boxes().size() > boxes && !QApplication::activePopupWidget(); }, 5000));
            // The offscreen platform leaves no window active when a popup closes, and may
            // deliver the menu's own activation only after it has gone; a desktop gives the
            // keyboard back to the dialog. What the platform still holds is taken first.
            ASSERT_TRUE(DialogDriver::WaitUntil(
                [&] {
                  QWindowSystemInterface::flushWindowSystemEvents();
                  if (QApplication::activeWindow() != dlg.GetDialogWindow()) dlg.GetDialogWindow()->activateWindow();
                  // Delivers the activation just requested, so that the check below can see it in
                  // this same pass; if it has not arrived, `WaitUntil` tries again.
                  QWindowSystemInterface::flushWindowSystemEvents();
                  return QApplication::activeWindow() == dlg.GetDialogWindow();
                },
                5000));
            break;
          }
          default: QTest::keyClick(focus, *k); break;
        }
      }
      // The tip, and the keyboard still with the person typing.
      EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), QString::fromUtf8(c.notice));
      EXPECT_EQ(QApplication::activeWindow(), dlg.GetDialogWindow());
      EXPECT_TRUE(ip->isAncestorOf(QApplication::focusWidget()));
      drv.Widget(IDC_FIRMWARE_PATH)->setFocus(Qt::OtherFocusReason);  // the caret leaves the control
      QToolTip::hideText();
      EXPECT_EQ(drv.Ip(c.id), QString::fromLatin1(c.given));
      DWORD expected = 0;
      for (const QString& part : QString::fromLatin1(c.given).split('.'))
        expected = (expected << 8) | static_cast<DWORD>(part.toInt());
      // The cases use different controls, so a temporary wrapper is attached to whichever one is
      // tested. It is detached before it goes out of scope, so that the widget stays with the
      // dialog.
      CIPAddressCtrl control;
      control.Attach(drv.Widget(c.id));
      DWORD address = 0;
      control.GetAddress(address);
      control.Detach();
      EXPECT_EQ(address, expected);
    }
  });
}

// The batch bar's place in dialog units puts its middle under the middle of "Batch setting";
// in pixels each edge is the nearest pixel to its place (rounded, never cut), so the two stay
// centred to the pixel whatever the font's size.
TEST(MainDialog, BatchBarSitsCentredUnderBatchSettingToThePixel) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    QWidget* window = dlg.GetDialogWindow();
    const QRect button = drv.Widget(IDC_BATCH_SETTING)->geometry();
    const CRect bar = dlg.MapDialogRect(kBatchBarPlace);
    // Compares doubled centres, which avoids halving: left + right for the bar, 2 * left + width
    // for the button. A difference of 1 is thus half a pixel. The button's right edge is built
    // from its width because `QRect::right()` is one less than left + width.
    EXPECT_LE(std::abs((bar.left + bar.right) - (button.left() + button.left() + button.width())), 1);
    const QFont dialogFont = window->font();
    // A range of sizes brings up many different fractions; an edge that is cut instead of rounded
    // could pass by luck at a single size.
    for (int pixels = 9; pixels <= 40; ++pixels) {
      SCOPED_TRACE(pixels);
      QFont font = dialogFont;
      font.setPixelSize(pixels);
      window->setFont(font);
      const DialogBaseUnits base = DialogBaseUnits::Of(font);
      const CRect r = dlg.MapDialogRect(kBatchBarPlace);
      // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
      // the base height. Right and bottom are worked out as places of their own, from x + width
      // and y + height, because rounding a start and a length separately could add up to a whole
      // pixel of error.
      const double exact[4] = {kBatchBarPlace.x * base.x / 4, kBatchBarPlace.y * base.y / 8,
                               (kBatchBarPlace.x + kBatchBarPlace.width) * base.x / 4,
                               (kBatchBarPlace.y + kBatchBarPlace.height) * base.y / 8};
      const int edges[4] = {r.left, r.top, r.right, r.bottom};
      // Half a pixel is the most that rounding can be off. A place of 17.6 must become 18; cut to
      // 17 it would be 0.6 away and fail.
      for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(edges[i] - exact[i]), 0.5) << "edge " << i;
    }
    window->setFont(dialogFont);
  });
}

// Each `OnBox` handler serves one box, in the order they are registered: first the menu, then the
// About box that its item opens. Both are registered before the key or event that starts the
// chain.
TEST(MainDialog, SystemMenuEndsWithTheAboutItemThatOpensTheAboutBox) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.OnBox([&](ModalBox& menu) {
      EXPECT_EQ(menu.kind, "menu");
      const QStringList items = menu.text.split('\n');
      // Keeps the index `size() - 2` below valid. The menu arrives as one item per line, with "-"
      // for a separator.
      ASSERT_GE(items.size(), 3);
      EXPECT_EQ(items[items.size() - 2], "-");
      EXPECT_EQ(items.last(), "关于 Kelvane(&A)...");
      EXPECT_TRUE(items.contains("Close"));
      menu.ChooseMenuItem("关于 Kelvane(&A)...");
    });
    drv.OnBox([&](ModalBox& about) {
      EXPECT_EQ(about.kind, "dialog");
      EXPECT_EQ(about.caption, "关于 Kelvane");
      EXPECT_TRUE(about.text.contains("Kelvane 1.0 版"));
      EXPECT_EQ(about.buttons, QStringList{"确定"});
      about.Escape();
      EXPECT_FALSE(about.IsOpen());
    });
    drv.PressKey(Qt::Key_F10, Qt::ShiftModifier);
    // The menu and the About box each count as one box. The count runs on through the test, which
    // is why the second round expects 4.
    ASSERT_EQ(drv.Boxes().size(), 2u);

    // A right-click on a free spot opens the same menu; its OK button closes the About box.
    drv.OnBox([&](ModalBox& menu) { menu.ChooseMenuItem("关于 Kelvane(&A)..."); });
    drv.OnBox([&](ModalBox& about) {
      about.Ok();
      EXPECT_FALSE(about.IsOpen());
    });
    QWidget* window = dlg.GetDialogWindow();
    const QPoint spot(window->width() - 3, window->height() - 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, spot, window->mapToGlobal(spot));
    QCoreApplication::sendEvent(window, &event);
    EXPECT_EQ(drv.Boxes().size(), 4u);
    EXPECT_TRUE(dlg.GetDialogWindow()->isVisible());
  });
}

TEST(MainDialog, AnyChangeOfThePasswordEnablesSendPassword) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
    drv.Type(IDC_PASSWORD, "ABC");
    EXPECT_TRUE(drv.IsEnabled(IDC_SEND_PASSWORD));
    // Disabled again by hand, because after the typing the button is already enabled and the last
    // check would hold without any reaction to the erasing. Emptying the field counts as a change
    // like any other.
    dlg.GetDlgItem(IDC_SEND_PASSWORD)->EnableWindow(FALSE);
    drv.Erase(IDC_PASSWORD);
    EXPECT_EQ(drv.Text(IDC_PASSWORD), "");
    EXPECT_TRUE(drv.IsEnabled(IDC_SEND_PASSWORD));
  });
}

// Covers both Enter keys: `Key_Return` is the main one, `Key_Enter` the one on the keypad. The
// first case sets no focus and relies on the dialog opening with the firmware path focused.
TEST(MainDialog, EnterAwayFromButtonsAndEscapeEndTheDialog) {
  struct Case {
    const char* name;
    std::function<void(CKelvaneDlg&, DialogDriver&)> act;
    int result;
  };
  const Case cases[] = {
      {"Enter in the firmware edit", [](CKelvaneDlg&, DialogDriver& d) { d.PressKey(Qt::Key_Return); }, IDOK},
      {"Enter in an IP field",
       [](CKelvaneDlg&, DialogDriver& d) {
         d.Widget(IDC_BATCH_PCS_IP)->setFocus();
         d.PressKey(Qt::Key_Enter);
       },
       IDOK},
      {"Escape", [](CKelvaneDlg&, DialogDriver& d) { d.PressKey(Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](CKelvaneDlg& dlg, DialogDriver&) { dlg.GetDialogWindow()->close(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case, since every action ends the one it works on.
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    bool stillOpen = true;
    const int result = drv.Run([&] {
      c.act(dlg, drv);
      // Read inside `Run`, straight after the action, so that it shows what the action did and not
      // the state after the dialog has been wound up. It starts as true, so a callback that never
      // ran fails the check.
      stillOpen = dlg.GetDialogWindow()->isVisible();
    });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(drv.Boxes().empty());
  }
}

TEST(MainDialog, EnterOnAFocusedButtonPressesThatButton) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  bool stillOpen = false;
  drv.Run([&] {
    // With the server address blank, pressing the button answers with a message box. That box is
    // the proof that Enter reached the button, while `stillOpen` shows that it did not end the
    // dialog as well.
    drv.SetIp(IDC_SERVER_IP, "...");
    drv.Widget(IDC_START_SERVER)->setFocus();
    drv.PressKey(Qt::Key_Return);
    stillOpen = dlg.GetDialogWindow()->isVisible();
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Please input server IP!"});
}

TEST(MainDialog, OkFetchesThePasswordText) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
    drv.Type(IDC_PASSWORD, "typed");
    // Enter ends the dialog with OK from an edit field but presses a button that has the focus, so
    // the focus is put on an edit first. `m_password` is read only after `Run` has returned.
    drv.Widget(IDC_FIRMWARE_PATH)->setFocus();
    drv.PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(dlg.m_password, "typed");
}

TEST(MainDialog, MinimisedDialogDrawsItsIconInTheMiddle) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    QWidget* window = dlg.GetDialogWindow();
    // The expected icon position of 3, 3 belongs to this window size; change one and the other
    // must follow.
    window->setFixedSize(37, 37);
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(dlg.IsIconic());
    // `DrawnIcons` is reached without any dialog object, so only the growth from here on is
    // compared, not the total.
    const size_t before = CDC::DrawnIcons().size();
    // `grab` renders the window at once, so the painting is done when it returns and no event loop
    // is needed.
    window->grab();
    // Exactly one icon per painting. As an ASSERT it also protects the `back()` calls below from
    // an empty list.
    ASSERT_EQ(CDC::DrawnIcons().size(), before + 1);
    EXPECT_EQ(CDC::DrawnIcons().back().x, 3);
    EXPECT_EQ(CDC::DrawnIcons().back().y, 3);
    EXPECT_EQ(CDC::DrawnIcons().back().icon, dlg.m_hIcon);
    EXPECT_NE(dlg.m_hIcon, nullptr);
    EXPECT_EQ(dlg.OnQueryDragIcon(), dlg.m_hIcon);

    window->setWindowState(Qt::WindowNoState);
    window->grab();
    EXPECT_EQ(CDC::DrawnIcons().size(), before + 1);  // not minimised: the usual painting
  });
}

TEST(MainDialog, MessageBoxesCarryTheApplicationName) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  // Boxes without a caption of their own are expected to carry this name, so it has to change
  // together with the name of the test executable.
  const QString exeName = QStringLiteral("dialog_test");  // the file name of this test program
  drv.Run([&] {
    dlg.MessageBox("plain");
    AfxMessageBox("warned");
    dlg.MessageBox("own", "Send", MB_ICONHAND);
  });
  // The three boxes are indexed below in the order they were opened, so a wrong count has to stop
  // the test here. They cover no icon by default, the warning icon of `AfxMessageBox`, and an
  // explicit caption with `MB_ICONHAND`, which shows as Critical.
  ASSERT_EQ(drv.Boxes().size(), 3u);
  EXPECT_EQ(drv.Boxes()[0].caption, exeName);
  EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(drv.Boxes()[1].caption, exeName);
  EXPECT_EQ(drv.Boxes()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(drv.Boxes()[2].caption, "Send");
  EXPECT_EQ(drv.Boxes()[2].icon, QMessageBox::Critical);
}

}  // namespace
