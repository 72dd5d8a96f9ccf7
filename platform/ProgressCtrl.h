#pragma once
// A progress bar that a handler creates on a running dialog (Create) and that goes with
// this object.

#include "platform/Wnd.h"

class CProgressCtrl : public CWnd {
public:
  CProgressCtrl();
  ~CProgressCtrl() override;
  // `style`: WS_VISIBLE shows the bar at once; `rect` in pixels of the parent.
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
  void SetRange32(int lower, int upper);
  // Returns the previous position.
  int SetPos(int position);

private:
  bool m_owned = false;
  int m_lower = 0, m_upper = 100, m_pos = 0;
  int m_drawnWidth = -1;  // filled width last handed to the bar, in pixels
};
