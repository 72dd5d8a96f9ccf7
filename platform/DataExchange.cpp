/*
 * Stores the dialog and direction that the DDX functions read back.
 */
#include "platform/DataExchange.h"

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
