// "Batch setting" (being written).
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedBatchSetting() {}
