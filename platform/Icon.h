#pragma once
// Icon resources and the size at which icons are drawn.

#include "platform/Types.h"

// HICON, HCURSOR, GetSystemMetrics and its SM_ constants: on Windows windows.h's own (through
// Types.h).
#ifndef _WIN32
#include "platform/posix/Icon.h"
#endif

#include <QIcon>

// An icon resource: its images at several sizes.
struct IconResource {
  QIcon icon;
};
// Loads an icon resource (cached for the life of the program); nullptr when there is none.
// On Windows the handle stands for the layer's resource, not for a system icon: it is never
// handed to the system.
HICON LoadIconResource(UINT resourceId);
// The images of an icon that LoadIconResource gave; `icon` must not be nullptr.
const QIcon& IconImages(HICON icon);
