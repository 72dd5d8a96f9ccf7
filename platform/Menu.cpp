/*
 * Fills a QMenu entry by entry; a command's id is kept as its action's data, a separator carries
 * none.
 */
#include "platform/Menu.h"

#include <QMenu>

CMenu::CMenu() : m_menu(std::make_unique<QMenu>()) {}
CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT idNewItem, const CString& text) {
  if (flags & MF_SEPARATOR) {
    m_menu->addSeparator();
  } else {
    QAction* action = m_menu->addAction(text);
    action->setData(idNewItem);
  }
  return TRUE;
}
