#include "platform/Exception.h"

#include "platform/AfxMessageBox.h"

int CException::ReportError(UINT type) {
  // Errors the program did not handle itself are shown with the stop icon.
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONHAND;
  return AfxMessageBox(GetErrorMessage(), type);
}

CString CException::GetErrorMessage() const { return QStringLiteral("An unexpected error occurred."); }
