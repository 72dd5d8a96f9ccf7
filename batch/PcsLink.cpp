// "Connect": the PCS link (being written).
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedConnect() {}
