#include "app/Globals.h"

#include "app/KelvaneApp.h"

CKelvaneApp theApp;
CListBox g_activityList;
std::unique_ptr<serverSocket> g_updateServer;
PcsLink g_pcsLink;
