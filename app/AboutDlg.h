#pragma once

#include "platform/Window.h"

// The About box, shown from the system menu.
class CAboutDlg : public CDialog {
public:
  CAboutDlg();
  ~CAboutDlg() override;

protected:
  void DoDataExchange(CDataExchange* dx) override;
};
