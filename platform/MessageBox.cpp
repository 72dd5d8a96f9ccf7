/*
 * Logs a message, then shows it in a modal box with an OK button and waits until it is closed.
 */
#include "platform/MessageBox.h"

#include "platform/SessionLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {

QMessageBox::Icon IconOf(UINT type) {
  // The mask drops the other bits of `type`, such as the button choice, before the icon is
  // compared.
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

CString AppName() {
  QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // Without an application object the path is empty, so the link to the running executable is read
  // instead; "/opt/tool.v2.bin" gives "tool.v2".
  if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return QFileInfo(path).completeBaseName();
}

}  // namespace

int ShowMessageBox(QWidget* owner, const CString& text, const CString& caption, UINT type) {
  // Every message the user is shown belongs in the record of the session.
  sessionlog::Write(QStringLiteral("message: ") + text);
  QMessageBox box(IconOf(type), caption.isEmpty() ? AppName() : caption, text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("kelvaneMessageBox"));
  box.exec();
  return IDOK;
}
