#pragma once
// The window part of the platform layer in one include, for dialog code: windows and
// controls addressed by their numeric ids, dialogs built from templates, data exchange,
// routing by control id, painting, message boxes, the system menu and the application object.
// Each class has a header of its own; this one only gathers them.

#include "platform/AfxMessageBox.h"
#include "platform/DC.h"
#include "platform/DDX.h"
#include "platform/DataExchange.h"
#include "platform/Dialog.h"
#include "platform/DialogTemplate.h"
#include "platform/FileDialog.h"
#include "platform/IPAddressCtrl.h"
#include "platform/Icon.h"
#include "platform/ListBox.h"
#include "platform/Menu.h"
#include "platform/MessageMap.h"
#include "platform/PaintDC.h"
#include "platform/ProgressCtrl.h"
#include "platform/WinApp.h"
#include "platform/WindowTypes.h"
#include "platform/Wnd.h"
