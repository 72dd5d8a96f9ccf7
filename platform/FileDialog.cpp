#include "platform/FileDialog.h"

#include "platform/WinApp.h"
#include "platform/Wnd.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace {

// Room enough at the default size for a name and the whole size, type and date of each file.
constexpr QSize kDefaultSize(900, 520);

// The detail view's size, type and date columns follow their longest text as the folder's
// entries come in; the name takes the room that is left.
void ShowColumnsWhole(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  QSize size = kDefaultSize.expandedTo(dialog.sizeHint());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  dialog.resize(size);
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char*, const char*, DWORD, const char*, CWnd* parent)
    : m_open(openFileDialog), m_parent(parent) {}

int CFileDialog::DoModal() {
  CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
  QFileDialog dialog(owner ? owner->GetSafeHwnd() : nullptr);
  dialog.setObjectName(QStringLiteral("kelvaneFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setViewMode(QFileDialog::Detail);
  ShowColumnsWhole(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
  return IDOK;
}
