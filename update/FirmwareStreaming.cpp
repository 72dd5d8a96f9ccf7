// "Choose firmware" and "UPDATE NOW" (being written).
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedChooseFirmware() {}
void CKelvaneDlg::OnBnClickedUpdateNow() {}
