#pragma once
// The program-wide objects besides the application object. Each has one writer.

#include "platform/Window.h"
#include "platform/Winsock.h"

#include <memory>

class serverSocket;

// The activity list, attached to list box 1013 by the main dialog's data exchange. Lines
// are only appended.
extern CListBox g_activityList;

// The current update server: set by "Start update server", read by the target connections'
// data notifications and by "UPDATE NOW". Empty until a server listens.
extern std::unique_ptr<serverSocket> g_updateServer;

// The PCS link socket: written by "Connect", read by "Batch setting". 0 at start-up.
extern winsock::SOCKET g_pcsLink;
