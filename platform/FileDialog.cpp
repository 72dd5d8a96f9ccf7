#include "platform/FileDialog.h"

#include "platform/WinApp.h"
#include "platform/Wnd.h"

#include <QFileDialog>
#include <QFileInfo>

CFileDialog::CFileDialog(BOOL openFileDialog, const char*, const char*, DWORD, const char*, CWnd* parent)
    : m_open(openFileDialog), m_parent(parent) {}

int CFileDialog::DoModal() {
  CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
  QFileDialog dialog(owner ? owner->GetSafeHwnd() : nullptr);
  dialog.setObjectName(QStringLiteral("kelvaneFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
  return IDOK;
}
