// "Send password": the unlock request (being written).
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedSendPassword() {}
