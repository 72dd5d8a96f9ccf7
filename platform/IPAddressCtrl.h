#pragma once
// The window object of an IP-address control (IpAddressWidget), attached by DDX_Control.

#include "platform/Wnd.h"

class CIPAddressCtrl : public CWnd {
public:
  // Number of fields that hold a value; a blank field reads as 0.
  int GetAddress(BYTE& field0, BYTE& field1, BYTE& field2, BYTE& field3) const;
  // The address with field 0 in the most significant byte.
  int GetAddress(DWORD& address) const;
  void SetAddress(BYTE field0, BYTE field1, BYTE field2, BYTE field3);
  void SetAddress(DWORD address);
};
