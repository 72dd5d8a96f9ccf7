/*
 * Passes addresses between callers and the IpAddressWidget behind the window handle. The DWORD
 * overloads pack and unpack around the four-byte ones. Without such a widget, reading gives zeros
 * and a count of 0, and setting does nothing.
 */
#include "platform/IPAddressCtrl.h"

#include "platform/IpAddressWidget.h"

namespace {
IpAddressWidget* IpWidget(QWidget* w) { return qobject_cast<IpAddressWidget*>(w); }
}  // namespace

int CIPAddressCtrl::GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const {
  auto* ip = IpWidget(m_hWnd);
  if (!ip) {
    f0 = f1 = f2 = f3 = 0;
    return 0;
  }
  f0 = static_cast<BYTE>(ip->Value(0));
  f1 = static_cast<BYTE>(ip->Value(1));
  f2 = static_cast<BYTE>(ip->Value(2));
  f3 = static_cast<BYTE>(ip->Value(3));
  return ip->FilledCount();
}

int CIPAddressCtrl::GetAddress(DWORD& address) const {
  BYTE f[4];
  const int filled = GetAddress(f[0], f[1], f[2], f[3]);
  address = (DWORD{f[0]} << 24) | (DWORD{f[1]} << 16) | (DWORD{f[2]} << 8) | DWORD{f[3]};
  return filled;
}

void CIPAddressCtrl::SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) {
  if (auto* ip = IpWidget(m_hWnd)) ip->SetValues(f0, f1, f2, f3);
}

void CIPAddressCtrl::SetAddress(DWORD a) {
  SetAddress(static_cast<BYTE>(a >> 24), static_cast<BYTE>(a >> 16), static_cast<BYTE>(a >> 8), static_cast<BYTE>(a));
}
