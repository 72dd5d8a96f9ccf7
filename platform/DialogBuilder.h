#pragma once
// Turns a dialog template into a Qt dialog window with its controls, wired to the dialog
// object that runs it: buttons, edits, IP-address controls and list boxes report to the
// host's message routing; OK and Cancel buttons run its OnOK / OnCancel.

#include "platform/DialogTemplate.h"

#include <map>
#include <vector>

class DialogWindow;
class DialogWindowHost;
class QWidget;

class DialogBuilder {
public:
  DialogBuilder(const DialogTemplate& tpl, DialogWindowHost& host);

  // Creates the window (owned by the caller) and every control of the template, placed in
  // pixels of the template's font, stacked and in tab order as the template lists them.
  DialogWindow* Build(QWidget* parent);

  // The controls that have an id, by id.
  const std::map<int, QWidget*>& Controls() const { return m_controls; }
  // Gives the focus to the first enabled tab stop.
  void FocusFirstTabStop() const;

private:
  QWidget* CreateControl(const ControlTemplate& control, DialogWindow* window);

  const DialogTemplate& m_tpl;
  DialogWindowHost& m_host;
  std::map<int, QWidget*> m_controls;
  std::vector<QWidget*> m_tabStops;
  std::vector<QWidget*> m_groupBoxes;
};
