// Placeholders for the batch handlers.
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedConnect() {}
void CKelvaneDlg::OnBnClickedBatchSetting() {}
