#pragma once
// The window object of a list box, attached by DDX_Control.

#include "platform/Wnd.h"

class CListBox : public CWnd {
public:
  // Appends the line (the list is not sorted); returns its index.
  int AddString(const CString& text);
  // Removes the line at `index`; returns how many lines are left, or -1 (LB_ERR) for an
  // index outside the list.
  int DeleteString(UINT index);
  int GetCount() const;
  int GetText(int index, CString& text) const;
};
