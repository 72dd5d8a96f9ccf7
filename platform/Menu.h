#pragma once
// A popup menu of command items, such as the dialog's system menu.

#include "platform/WindowTypes.h"

#include <memory>

class QMenu;

class CMenu {
public:
  CMenu();
  ~CMenu();
  BOOL AppendMenu(UINT flags, UINT idNewItem = 0, const CString& text = CString());
  QMenu* GetQMenu() const { return m_menu.get(); }

private:
  std::unique_ptr<QMenu> m_menu;
};
