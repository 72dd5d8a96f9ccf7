/*
 * Each call looks up the QListWidget behind m_hWnd afresh, and gives -1 when there is none or an
 * index is out of range.
 */
#include "platform/ListBox.h"

#include <QListWidget>

int CListBox::AddString(const CString& text) {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  if (!list) return -1;
  list->addItem(text);
  return list->count() - 1;
}

int CListBox::DeleteString(UINT index) {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  if (!list || index >= static_cast<UINT>(list->count())) return -1;
  // takeItem only detaches the item and passes its ownership on, so without the delete it would
  // leak.
  delete list->takeItem(static_cast<int>(index));
  return list->count();
}

int CListBox::GetCount() const {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  return list ? list->count() : -1;
}

int CListBox::GetText(int index, CString& text) const {
  auto* list = qobject_cast<QListWidget*>(m_hWnd);
  if (!list || index < 0 || index >= list->count()) return -1;
  text = list->item(index)->text();
  return static_cast<int>(text.size());
}
