// The Windows side of the layer's start-up and of the PC's own name and addresses: Winsock's
// own start-up, and the adapters' addresses from GetAdaptersAddresses.
#include "platform/WinsockSystem.h"

#include <iphlpapi.h>

namespace winsock::system {

int Startup(WORD versionRequested, WSADATA* data) { return ::WSAStartup(versionRequested, data); }

void Cleanup() { ::WSACleanup(); }

bool HostName(char* name, int length) { return ::gethostname(name, length) == 0; }

std::vector<InterfaceAddress> InterfaceAddresses() {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG error = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the call that sizes it and the one that fills it: a few tries.
  for (int attempt = 0; attempt < 3 && error == ERROR_BUFFER_OVERFLOW; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    error =
        ::GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (error == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
  }
  if (error != NO_ERROR) return {};
  std::vector<InterfaceAddress> found;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    // Up means a carrier too: an adapter without a cable plugged in is down.
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      found.push_back({a->IfIndex, reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr});
    }
  }
  return found;
}

}  // namespace winsock::system
