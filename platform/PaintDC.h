#pragma once
// The paint context of a window inside its OnPaint: the painter of the paint event under
// way, or none outside one.

#include "platform/DC.h"

class CWnd;

class CPaintDC : public CDC {
public:
  explicit CPaintDC(CWnd* window);
};
