// The update server: "Start update server" and the join lines (being written).
#include "app/KelvaneDlg.h"

void CKelvaneDlg::OnBnClickedStartServer() {}
void CKelvaneDlg::LogJoin(winsock::SOCKADDR_IN) {}
