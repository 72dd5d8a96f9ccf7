/*
 * Declares the application object, whose InitInstance runs the main dialog modally.
 */
#pragma once

#include "platform/Window.h"

class CKelvaneApp : public CWinApp {
public:
  CKelvaneApp();
  ~CKelvaneApp() override;
  BOOL InitInstance() override;
};

extern CKelvaneApp theApp;
