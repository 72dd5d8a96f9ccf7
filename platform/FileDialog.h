#pragma once
// Open-file dialog, modal over the main window.

#include "platform/Types.h"

class CWnd;

class CFileDialog {
public:
  // Only `openFileDialog` and `parent` are used; the file chosen must exist when opening.
  explicit CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                       DWORD flags = 0, const char* filter = nullptr, CWnd* parent = nullptr);
  // IDOK with a file chosen, else IDCANCEL.
  int DoModal();
  CString GetPathName() const { return m_path; }

private:
  BOOL m_open;
  CString m_path;
  CWnd* m_parent;
};
