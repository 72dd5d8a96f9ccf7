#pragma once
// What one data exchange between a dialog's members and its controls is about: the dialog,
// and the direction (TRUE: controls to members). The exchanges themselves are in DDX.h.

#include "platform/Types.h"

class CWnd;

class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate);
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
