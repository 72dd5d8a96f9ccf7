#pragma once
// The modal message box of the layer, over any owner widget.

#include "platform/Types.h"

class QWidget;

// Shows `text` with the icon that `type` names (none when it names none), captioned with
// `caption` or, when that is empty, with the application name (the executable's file name
// without folder and extension). Returns IDOK.
int ShowMessageBox(QWidget* owner, const CString& text, const CString& caption, UINT type);
