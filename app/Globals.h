#pragma once
// The program-wide objects besides the application object (theApp, app/KelvaneApp.h). All of
// them are defined in app/Globals.cpp; each has one writer.

#include "batch/PcsLink.h"
#include "platform/Window.h"
#include "update/ServerSocket.h"

#include <memory>

// The activity list, attached to list box IDC_ACTIVITY by the main dialog's data exchange.
// Lines are only appended (app/ActivityLog.h).
extern CListBox g_activityList;

// The current update server: set by "Start update server", read by "UPDATE NOW". Empty until
// a server listens.
extern std::unique_ptr<serverSocket> g_updateServer;

// The PCS link: written by "Connect", used by "Batch setting". Holds 0 at start-up.
extern PcsLink g_pcsLink;
