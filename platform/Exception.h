#pragma once
// Exceptions of the platform layer. They are thrown as pointers, and a handler that does not
// catch one leaves it to the dialog's event routing, which shows ReportError() and deletes it.

#include "platform/Types.h"

class CException {
public:
  virtual ~CException() = default;
  // Shows the standard report of this error to the user (a modal message box).
  virtual int ReportError(UINT type = MB_OK);
  // The text of the report.
  virtual CString GetErrorMessage() const;
  void Delete() { delete this; }
};
