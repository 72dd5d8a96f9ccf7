// Start-up of the sockets layer and the look-up of the PC's own name and addresses.
#include "platform/Winsock.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace winsock {
namespace {

constexpr WORD kHighestVersion = MAKEWORD(2, 2);

std::mutex g_lock;
int g_startups = 0;
std::optional<WORD> g_offeredVersion;

// Storage behind the entry that gethostbyname returns.
struct HostEntry {
  hostent entry{};
  std::string name;
  std::vector<in_addr> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
};

hostent* Fill(HostEntry& out, const char* name, std::vector<in_addr> addresses) {
  out.name = name;
  out.addresses = std::move(addresses);
  out.addressList.clear();
  for (in_addr& a : out.addresses) out.addressList.push_back(reinterpret_cast<char*>(&a));
  out.addressList.push_back(nullptr);
  out.entry.h_name = out.name.data();
  out.entry.h_aliases = out.aliases;
  out.entry.h_addrtype = AF_INET;
  out.entry.h_length = sizeof(in_addr);
  out.entry.h_addr_list = out.addressList.data();
  return &out.entry;
}

// IPv4 addresses of the interfaces that are up, have a carrier (a cable plugged in) and are
// not loopback, in interface order.
std::vector<in_addr> InterfaceAddresses() {
  std::vector<std::pair<unsigned, in_addr>> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    found.emplace_back(if_nametoindex(i->ifa_name), reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
  }
  freeifaddrs(list);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<in_addr> result;
  for (const auto& f : found) result.push_back(f.second);
  return result;
}

std::vector<in_addr> ResolverAddresses(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0) return {};
  std::vector<in_addr> result;
  for (addrinfo* a = answer; a; a = a->ai_next) {
    const in_addr address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
    bool seen = false;
    for (const in_addr& r : result) seen = seen || r.s_addr == address.s_addr;
    if (!seen) result.push_back(address);
  }
  freeaddrinfo(answer);
  return result;
}

}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (!data) return WSAEFAULT;
  const BYTE major = LOBYTE(versionRequested);
  const BYTE minor = HIBYTE(versionRequested);
  if (major < 1) return WSAVERNOTSUPPORTED;
  std::lock_guard lock(g_lock);
  WORD settled = versionRequested;
  if (major > 2 || (major == 2 && minor > 2)) settled = kHighestVersion;
  if (g_offeredVersion) settled = *g_offeredVersion;
  *data = WSADATA{};
  data->wVersion = settled;
  data->wHighVersion = kHighestVersion;
  std::snprintf(data->szDescription, sizeof data->szDescription, "Kelvane sockets over POSIX");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup() {
  std::lock_guard lock(g_lock);
  if (g_startups == 0) return SOCKET_ERROR;
  --g_startups;
  return 0;
}

int StartupCount() {
  std::lock_guard lock(g_lock);
  return g_startups;
}

int gethostname(char* name, int length) {
  if (!name || length <= 0) return SOCKET_ERROR;
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return SOCKET_ERROR;
  if (std::strlen(buffer) + 1 > static_cast<size_t>(length)) return SOCKET_ERROR;  // WSAEFAULT
  std::memcpy(name, buffer, std::strlen(buffer) + 1);
  return 0;
}

hostent* gethostbyname(const char* name) {
  thread_local HostEntry storage;
  if (!name) return nullptr;
  char own[256] = {};
  ::gethostname(own, sizeof own - 1);
  std::vector<in_addr> addresses;
  if (std::strcmp(name, own) == 0) addresses = InterfaceAddresses();
  if (addresses.empty()) addresses = ResolverAddresses(name);
  if (addresses.empty()) return nullptr;
  return Fill(storage, name, std::move(addresses));
}

char* inet_ntoa(in_addr address) {
  thread_local char text[INET_ADDRSTRLEN];
  const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

namespace test_hooks {
void SetOfferedVersion(std::optional<WORD> version) {
  std::lock_guard lock(g_lock);
  g_offeredVersion = version;
}
}  // namespace test_hooks

}  // namespace winsock
