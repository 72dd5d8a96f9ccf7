#pragma once
// What the Qt window of a dialog asks of the dialog object that runs it: the commands that
// keys, the close box and the system menu stand for, painting, and control notifications.

#include "platform/WindowTypes.h"

class CMenu;
class QPainter;

class DialogWindowHost {
public:
  virtual void OnOK() = 0;
  virtual void OnCancel() = 0;
  virtual void OnSysCommand(UINT id, LPARAM lParam) = 0;
  // The system menu; nullptr when the window has none.
  virtual CMenu* GetSystemMenu(BOOL revert) = 0;
  // Called during painting with the painter of the paint event.
  virtual void PaintWith(QPainter* painter) = 0;
  // A control's notification, to be routed through the message map.
  virtual void RouteNotification(UINT code, int id, NMHDR* header = nullptr) = 0;

protected:
  ~DialogWindowHost() = default;
};
