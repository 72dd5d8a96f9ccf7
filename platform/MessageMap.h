#pragma once
// A dialog's message map: which handler a control notification goes to, by code and id.

#include "platform/WindowTypes.h"

class CWnd;

struct MessageMapEntry {
  UINT code;
  int id;
  void (CWnd::*command)() = nullptr;
  void (CWnd::*notify)(NMHDR*, LRESULT*) = nullptr;
};

template <class Dlg>
MessageMapEntry OnCommand(UINT code, int id, void (Dlg::*handler)()) {
  return MessageMapEntry{code, id, static_cast<void (CWnd::*)()>(handler), nullptr};
}
template <class Dlg>
MessageMapEntry OnNotify(UINT code, int id, void (Dlg::*handler)(NMHDR*, LRESULT*)) {
  return MessageMapEntry{code, id, nullptr, static_cast<void (CWnd::*)(NMHDR*, LRESULT*)>(handler)};
}
