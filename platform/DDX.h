#pragma once
// The data exchanges of a dialog's DoDataExchange.

#include "platform/DataExchange.h"

// Attaches `control` to the dialog's control `id` at the first exchange; nothing afterwards.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Moves text between a member and an edit control. Towards the control, the text is
// replaced only when it differs.
void DDX_Text(CDataExchange* dx, int id, CString& value);
