/*
 * Hands CDC the window's current painter, or nullptr without a window.
 */
#include "platform/PaintDC.h"

#include "platform/Wnd.h"

CPaintDC::CPaintDC(CWnd* window) : CDC(window ? window->CurrentPainter() : nullptr) {}
