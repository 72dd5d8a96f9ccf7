#pragma once
// Icon resources and the size at which icons are drawn.

#include "platform/Types.h"

#include <QIcon>

// System metrics: the size of an icon.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);

// An icon resource: its images at several sizes.
struct IconResource {
  QIcon icon;
};
using HICON = const IconResource*;
using HCURSOR = HICON;
// Loads an icon resource (cached for the life of the program); nullptr when there is none.
HICON LoadIconResource(UINT resourceId);
