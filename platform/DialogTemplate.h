#pragma once
// A dialog template held as data: what the dialog looks like before any code runs.
// Positions and sizes are dialog units, turned into pixels from the dialog font.

#include "platform/Types.h"

#include <vector>

// Window and control styles the layer reads from templates: on Windows windows.h's own
// (through Types.h).
#ifndef _WIN32
#include "platform/posix/DialogTemplate.h"
#endif
// The progress bar's style, which windows.h leaves to the common controls' header.
constexpr DWORD PBS_SMOOTH = 0x01;

enum class ControlKind { Edit, PushButton, Label, Icon, GroupBox, IpAddress, ListBox };

struct ControlTemplate {
  int id;  // -1: no id (labels and group boxes)
  ControlKind kind;
  const char* caption;  // UTF-8; for an icon control, the icon resource number as text
  int x, y, width, height;
  DWORD style;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  UINT resourceId;
  const char* caption;  // UTF-8
  const char* fontFace;
  int fontPoints;
  int width, height;
  DWORD style;
  DWORD exStyle;
  std::vector<ControlTemplate> controls;  // template order: creation and tab order
};

// A rectangle in dialog units, for a window that a handler adds to a dialog while it runs.
struct DialogUnitRect {
  double x, y, width, height;
};

// The templates of this program, by resource number (res/).
const DialogTemplate* FindDialogTemplate(UINT resourceId);
// String resources; an empty string when there is none.
CString LoadResourceString(UINT resourceId);
// Icon resources: the Qt resource path of the images for a resource number, empty if none.
const char* IconResourcePath(UINT resourceId);
