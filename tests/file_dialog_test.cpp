// The file dialog of "Choose firmware" at its default size: every column of the detail view
// shows its texts whole (a cut size read "900…tes").
#include "res/Resource.h"
#include "app/KelvaneDlg.h"
#include "support/DialogDriver.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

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
        for (int row = 0; row < 2; ++row) {
          const QModelIndex index = view->model()->index(row, column, view->rootIndex());
          const QString text = index.data().toString();
          const int needed = view->fontMetrics().horizontalAdvance(text) + (column == 0 ? 24 : 0);
          EXPECT_GE(header->sectionSize(column), needed) << "column " << column << ": " << text.toStdString();
        }
      }
      EXPECT_LE(sections, view->viewport()->width()) << "the columns run past the view";
      box.Cancel();
    });
    drv.Click(IDC_CHOOSE_FIRMWARE);
  });
}

}  // namespace
