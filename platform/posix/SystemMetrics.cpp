// GetSystemMetrics where the system has none: the icon size the layer draws at.
#include "platform/Icon.h"

// The size Windows gives at its usual setting.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
  }
}
