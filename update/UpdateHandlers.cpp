// Placeholders for the firmware update handlers.
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedStartServer() {}
void CKelvaneDlg::OnBnClickedSendPassword() {}
void CKelvaneDlg::OnBnClickedChooseFirmware() {}
void CKelvaneDlg::OnBnClickedUpdateNow() {}
void CKelvaneDlg::LogJoin(winsock::SOCKADDR_IN) {}
