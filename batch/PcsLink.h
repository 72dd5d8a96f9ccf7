#pragma once
// The PCS link: the TCP connection to the PCS on port 502 that "Connect" opens and "Batch
// setting" writes registers over, and the timed connect that opens it (which "Send
// password" runs too, for a connection of its own).

#include "platform/UiWait.h"
#include "platform/Window.h"
#include "platform/Winsock.h"

#include <functional>

class CKelvaneDlg;

namespace pcs {

inline constexpr unsigned short kPort = 502;
inline constexpr long kConnectWaitSeconds = 2;

// Network start-up (the dialog's InitNetworkAndLocalAddress), a new TCP socket in
// non-blocking mode, a connect to port 502 at the address of `addressControl`, and a wait
// of at most kConnectWaitSeconds until the socket is ready. `record` receives the new
// socket as soon as it is created, INVALID_SOCKET included.
// TRUE: the socket is connected and still non-blocking. FALSE: the failure has been shown
// in the dialog's message box (`waitFailedMessage` when the wait itself fails), the socket
// is closed and the sockets layer has been released once, as far as they had been set up.
BOOL TimedConnect(CKelvaneDlg& dialog, const CIPAddressCtrl& addressControl, const CString& waitFailedMessage,
                  const std::function<void(winsock::SOCKET)>& record);

// Waits, with the windows alive (ui::WaitAlive), until select reports `s` ready, or until
// `deadline`. One descriptor set that holds only `s` is passed as the read set, and also as
// the write set when `orWritable`; there is no exception set. Like select: >0 ready, 0 when
// the deadline came first, <0 when the wait failed.
int SelectAlive(winsock::SOCKET s, bool orWritable, ui::WaitClock::time_point deadline);

// True when the PCS link socket (g_pcsLink) holds a connection that Connect made and that
// nothing has closed since. A closed handle, INVALID_SOCKET or 0 is no open link.
bool IsLinkOpen();

// Closes the open link, if any, and leaves INVALID_SOCKET in g_pcsLink, so that nothing
// more is sent on it and nothing that still arrives on it is read.
void CloseLink();

}  // namespace pcs
