// The file dialog of "Choose firmware" at its default size: every column of the detail view
// shows its texts whole (a cut size read "900…tes").
#include "app/KelvaneDlg.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

TEST(FileDialog, ColumnsShowTheirTextsWhole) {
  QTemporaryDir folder;
  for (const auto& [name, size] : {std::pair{"firmware-TMV5-45h-v2.bin", 900}, std::pair{"a.bin", 1234567}}) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(size);
  }
  // The wider the font, the sooner a fixed column cuts its text: the desktop's may be wider
  // than the one of the test platform.
  const QFont before = QApplication::font();
  QFont wide = before;
  wide.setPointSizeF(before.pointSizeF() * 1.4);
  QApplication::setFont(wide);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
    drv.OnBox([&](ModalBox& box) {
      auto* dialog = qobject_cast<QFileDialog*>(box.widget.data());
      ASSERT_NE(dialog, nullptr);
      dialog->setDirectory(folder.path());
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(view, nullptr);
      ASSERT_TRUE(view->isVisible()) << "the detail view is not the one shown";
      ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 5000));
      QTest::qWait(200);  // the sections follow the rows that came in
      QHeaderView* header = view->header();
      int sections = 0;
      for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        sections += header->sectionSize(column);
        // What the view needs for the texts of its rows (with the delegate's margins) and for
        // the column's title.
        for (int row = 0; row < 2; ++row) {
          const QModelIndex index = view->model()->index(row, column, view->rootIndex());
          QStyleOptionViewItem option;
          option.initFrom(view);
          option.decorationSize = view->iconSize();
          const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
          EXPECT_GE(header->sectionSize(column), needed)
              << "column " << column << ": " << index.data().toString().toStdString();
        }
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "title of column " << column;
      }
      EXPECT_LE(sections, view->viewport()->width()) << "the columns run past the view";
      box.Cancel();
    });
    drv.Click(IDC_CHOOSE_FIRMWARE);
  });
  QApplication::setFont(before);
}

}  // namespace
