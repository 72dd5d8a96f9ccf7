// Start-up of the sockets layer and the look-up of the PC's own name and addresses; the
// system's own part is in platform/posix/WinsockCore.cpp and platform/win32/WinsockCore.cpp.
#include "platform/SocketError.h"
#include "platform/WinsockSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace winsock {
namespace {

// Guards g_startups and g_offeredVersion. WSAStartup and WSACleanup also hold it across the system
// call, so the count and the system's own state change together.
std::mutex g_lock;
int g_startups = 0;
std::optional<WORD> g_offeredVersion;

// Storage behind the entry that gethostbyname returns.
struct HostEntry {
  // Points into the members below once Fill has run, so a filled HostEntry must not be copied or
  // moved.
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
  // The pointers are taken only after the vector is in its final place; growing addresses later
  // would leave them dangling.
  for (in_addr& a : out.addresses) out.addressList.push_back(reinterpret_cast<char*>(&a));
  out.addressList.push_back(nullptr);
  out.entry.h_name = out.name.data();
  out.entry.h_aliases = out.aliases;
  out.entry.h_addrtype = AF_INET;
  out.entry.h_length = sizeof(in_addr);
  out.entry.h_addr_list = out.addressList.data();
  return &out.entry;
}

// The interfaces' addresses in interface order.
std::vector<in_addr> InterfaceOrder(std::vector<system::InterfaceAddress> found) {
  // Stable, so several addresses of one interface keep the order they were found in: indexes 2, 1,
  // 2 become 1, 2, 2 with the two 2s unswapped.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  std::vector<in_addr> result;
  for (const auto& f : found) result.push_back(f.address);
  return result;
}

std::vector<in_addr> ResolverAddresses(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once per type; the loop below
  // drops any repeats that remain.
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
  // The major version is in the low byte: 0x0202 asks for 2.2, and 0x0100 has major 0 and is
  // refused.
  if (LOBYTE(versionRequested) < 1) return WSAVERNOTSUPPORTED;
  std::lock_guard lock(g_lock);
  if (const int error = system::Startup(versionRequested, data); error != 0) return error;
  // Replaces only the reported version. The start-up still counts, so the caller owes a WSACleanup
  // even if it rejects that version.
  if (g_offeredVersion) data->wVersion = *g_offeredVersion;
  ++g_startups;
  return 0;
}

int WSACleanup() {
  std::lock_guard lock(g_lock);
  // Refusing here keeps the count from going below zero and leaves the system untouched.
  if (g_startups == 0) return detail::FailWith(WSANOTINITIALISED);
  system::Cleanup();
  --g_startups;
  return 0;
}

int StartupCount() {
  std::lock_guard lock(g_lock);
  return g_startups;
}

int gethostname(char* name, int length) {
  if (!name || length <= 0) return detail::FailWith(WSAEFAULT);
  char buffer[256] = {};
  if (!system::HostName(buffer, sizeof buffer)) return SOCKET_ERROR;
  // The terminating null counts: a five-character name needs a length of 6. A shorter buffer is
  // left unwritten.
  if (std::strlen(buffer) + 1 > static_cast<size_t>(length)) return detail::FailWith(WSAEFAULT);
  std::memcpy(name, buffer, std::strlen(buffer) + 1);
  return 0;
}

hostent* gethostbyname(const char* name) {
  thread_local HostEntry storage;
  if (!name) return nullptr;
  char own[256] = {};
  std::vector<in_addr> addresses;
  if (system::HostName(own, sizeof own) && std::strcmp(name, own) == 0)
    addresses = InterfaceOrder(system::InterfaceAddresses());
  // Also reached for the PC's own name when no interface address was found.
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
