/*
 * Defines the shared objects once; they outlive the main dialog.
 */
#include "app/Globals.h"

CListBox g_activityList;
std::unique_ptr<serverSocket> g_updateServer;
PcsLink g_pcsLink;
