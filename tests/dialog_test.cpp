// The main dialog as a person meets it: its controls, their first state, the system menu
// with the About box, and the ways the dialog ends.
#include "app/KelvaneDlg.h"
#include "platform/DialogWindow.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

struct ControlFacts {
  int id;
  const char* className;
  const char* caption;
  bool enabledAtStart;
};

TEST(MainDialog, StartsWithEveryControlInItsFirstState) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    const ControlFacts facts[] = {
        {1000, "QLineEdit", "", true},
        {1001, "QPushButton", "UPDATE NOW", false},
        {1002, "QPushButton", "Choose firmware", false},
        {1004, "IpAddressWidget", nullptr, true},
        {1005, "QLineEdit", "", false},
        {1006, "QPushButton", "Send password", false},
        {1009, "QPushButton", "Start update server", true},
        {1011, "IpAddressWidget", nullptr, true},
        {1013, "QListWidget", nullptr, true},
        {1015, "IpAddressWidget", nullptr, true},
        {1016, "QPushButton", "Connect", true},
        {1017, "QPushButton", "Batch setting", false},
    };
    for (const ControlFacts& f : facts) {
      SCOPED_TRACE(f.id);
      QWidget* w = drv.Widget(f.id);
      ASSERT_NE(w, nullptr);
      EXPECT_STREQ(w->metaObject()->className(), f.className);
      if (f.caption) {
        EXPECT_EQ(drv.Text(f.id), QString::fromUtf8(f.caption));
      }
      EXPECT_EQ(drv.IsEnabled(f.id), f.enabledAtStart);
    }
    EXPECT_EQ(drv.Ip(1004), "192.168.1.10");
    EXPECT_EQ(drv.Ip(1015), "192.168.1.10");
    EXPECT_EQ(drv.Ip(1011), kelvane::test::kPcAddress);
    EXPECT_TRUE(drv.HasFocus(1000));
    EXPECT_TRUE(drv.Lines().isEmpty());
    EXPECT_EQ(dlg.GetDialogWindow()->windowTitle(), "TMV5-45h firmware update tool");
    EXPECT_EQ(qobject_cast<QLineEdit*>(drv.Widget(1005))->echoMode(), QLineEdit::Password);
  });
  EXPECT_TRUE(drv.Boxes().empty()) << drv.BoxTexts().join('|').toStdString();
}

TEST(MainDialog, LabelsAndGroupBoxesFrameTheirControls) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    QWidget* window = dlg.GetDialogWindow();
    QStringList labels;
    for (QLabel* l : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) labels << l->text();
    EXPECT_EQ(labels, (QStringList{"PCS IP:", "Password:", "Server PC IP:", "PCS IP:"}));

    QGroupBox* update = nullptr;
    QGroupBox* batch = nullptr;
    for (QGroupBox* g : window->findChildren<QGroupBox*>()) (g->title() == "Update" ? update : batch) = g;
    ASSERT_TRUE(update && batch);
    EXPECT_EQ(batch->title(), "Batch");
    for (int id : {1000, 1001, 1002, 1004, 1005, 1006, 1009, 1011, 1013}) {
      EXPECT_TRUE(update->geometry().contains(drv.Widget(id)->geometry())) << id;
      EXPECT_FALSE(batch->geometry().intersects(drv.Widget(id)->geometry())) << id;
    }
    for (int id : {1015, 1016, 1017}) EXPECT_TRUE(batch->geometry().contains(drv.Widget(id)->geometry())) << id;
    // Group boxes lie beneath the controls they frame, so every control can be clicked.
    for (int id : {1000, 1009, 1013, 1016}) {
      const QPoint centre = drv.Widget(id)->geometry().center();
      QWidget* hit = window->childAt(centre);
      EXPECT_TRUE(hit == drv.Widget(id) || drv.Widget(id)->isAncestorOf(hit)) << id;
    }
    // Captions are not clipped.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << b->text().toStdString();
    }
  });
}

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
    for (int id : {1001, 1002, 1005, 1006, 1017}) dlg.GetDlgItem(id)->EnableWindow(TRUE);
    const std::vector<int> order {1000, 1001, 1002, 1004, 1005, 1006, 1009, 1011, 1013, 1015, 1016, 1017, 1000};
    const auto focused = [&] { return ControlIdOf(dlg.GetDialogWindow()->focusWidget()); };
    ASSERT_EQ(focused(), 1000);
    std::vector<int> forward {focused()};
    for (std::size_t i = 1; i < order.size(); ++i) {
      drv.PressKey(Qt::Key_Tab);
      forward.push_back(focused());
    }
    EXPECT_EQ(forward, order);
    std::vector<int> backward {focused()};
    for (std::size_t i = 1; i < order.size(); ++i) {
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
      {"19216811", "192.168.11."},     // three digits move on
      {"10 1 2 3", "10.1.2.3"},        // so does a space
      {"10.1.2.3", "10.1.2.3"},        // and a dot
      {"1..2", "1.2.."},               // a dot in an empty field stays there
      {"1.2.3.4.5", "1.2.3.45"},       // the last field keeps the caret
      {"999", "255..."},               // above 255: 255, on screen
      {"300.25", "255.25.."},
      {"1.2.3.4##5", "1.2.35."},       // Backspace crosses back to the end of the field before
      {"1.2<<0", "10.2.."},            // so does Left
      {"1.2<<0>7", "10.72.."},         // and Right forward, to the start of the next field
      {"12<3", "132..."},              // within a field the arrows only move the caret
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.keys);
      drv.SetIp(1015, "...");
      drv.Widget(1015)->setFocus(Qt::OtherFocusReason);
      for (const char* k = c.keys; *k; ++k) {
        QWidget* focus = dlg.GetDialogWindow()->focusWidget();
        ASSERT_EQ(ControlIdOf(focus), 1015);
        switch (*k) {
          case '<': QTest::keyClick(focus, Qt::Key_Left); break;
          case '>': QTest::keyClick(focus, Qt::Key_Right); break;
          case '#': QTest::keyClick(focus, Qt::Key_Backspace); break;
          default: QTest::keyClick(focus, *k); break;
        }
      }
      EXPECT_EQ(drv.Ip(1015), QString::fromLatin1(c.shown));
      // What the program reads is what the control shows.
      const QStringList parts = QString::fromLatin1(c.shown).split('.');
      DWORD expected = 0;
      for (const QString& part : parts) expected = (expected << 8) | static_cast<DWORD>(part.toInt());
      DWORD address = 0;
      dlg.m_ipBatchPcs.GetAddress(address);
      EXPECT_EQ(address, expected);
    }
  });
}

TEST(MainDialog, SystemMenuEndsWithTheAboutItemThatOpensTheAboutBox) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.OnBox([&](ModalBox& menu) {
      EXPECT_EQ(menu.kind, "menu");
      const QStringList items = menu.text.split('\n');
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
    dlg.GetDlgItem(1005)->EnableWindow(TRUE);
    drv.Type(1005, "ABC");
    EXPECT_TRUE(drv.IsEnabled(1006));
    dlg.GetDlgItem(1006)->EnableWindow(FALSE);
    drv.Erase(1005);
    EXPECT_EQ(drv.Text(1005), "");
    EXPECT_TRUE(drv.IsEnabled(1006));
  });
}

TEST(MainDialog, EnterAwayFromButtonsAndEscapeEndTheDialog) {
  struct Case {
    const char* name;
    std::function<void(CKelvaneDlg&, DialogDriver&)> act;
    int result;
  };
  const Case cases[] = {
      {"Enter in the firmware edit", [](CKelvaneDlg&, DialogDriver& d) { d.PressKey(Qt::Key_Return); }, IDOK},
      {"Enter in an IP field", [](CKelvaneDlg&, DialogDriver& d) {
         d.Widget(1015)->setFocus();
         d.PressKey(Qt::Key_Enter);
       }, IDOK},
      {"Escape", [](CKelvaneDlg&, DialogDriver& d) { d.PressKey(Qt::Key_Escape); }, IDCANCEL},
      {"close box", [](CKelvaneDlg& dlg, DialogDriver&) { dlg.GetDialogWindow()->close(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    bool stillOpen = true;
    const int result = drv.Run([&] {
      c.act(dlg, drv);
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
    drv.SetIp(1011, "...");
    drv.Widget(1009)->setFocus();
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
    dlg.GetDlgItem(1005)->EnableWindow(TRUE);
    drv.Type(1005, "typed");
    drv.Widget(1000)->setFocus();
    drv.PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(dlg.m_password, "typed");
}

TEST(MainDialog, MinimisedDialogDrawsItsIconInTheMiddle) {
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    QWidget* window = dlg.GetDialogWindow();
    window->setFixedSize(37, 37);
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(dlg.IsIconic());
    const size_t before = CDC::DrawnIcons().size();
    window->grab();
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
  const QString exeName = QStringLiteral("dialog_test");  // the file name of this test program
  drv.Run([&] {
    dlg.MessageBox("plain");
    AfxMessageBox("warned");
    dlg.MessageBox("own", "Send", MB_ICONHAND);
  });
  ASSERT_EQ(drv.Boxes().size(), 3u);
  EXPECT_EQ(drv.Boxes()[0].caption, exeName);
  EXPECT_EQ(drv.Boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(drv.Boxes()[1].caption, exeName);
  EXPECT_EQ(drv.Boxes()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(drv.Boxes()[2].caption, "Send");
  EXPECT_EQ(drv.Boxes()[2].icon, QMessageBox::Critical);
}

}  // namespace
