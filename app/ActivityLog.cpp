/*
 * Appends to the shared list box, then trims from index 0.
 */
#include "app/ActivityLog.h"

#include "app/Globals.h"

namespace activity {

void AddLine(const CString& line) {
  g_activityList.AddString(line);
  while (g_activityList.GetCount() > kLineLimit) g_activityList.DeleteString(0);
}

}  // namespace activity
