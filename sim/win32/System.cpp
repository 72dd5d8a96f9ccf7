// The simulator's system calls on Windows: Winsock 2, WSAPoll, the console's control events,
// GetAdaptersAddresses.
#include "sim/System.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>

#include <shellapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>

namespace sim {
namespace {

std::atomic<bool> stopRequested{false};

// WSAPoll cannot be woken by a console event, so a wait looks at the stop request at least
// this often: Ctrl-C takes effect within that time.
constexpr int64_t kStopCheckMs = 100;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  stopRequested = true;
  // After the handler of a close, log-off or shutdown returns, the system ends the process at
  // once. Holding it a while lets the event loop finish, and main's return ends the process
  // (and this thread) sooner.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(3000);
  return TRUE;
}

SOCKET Handle(SocketId socket) { return static_cast<SOCKET>(socket); }

// SOCKET is an unsigned pointer-sized number; INVALID_SOCKET (all bits set) becomes kNoSocket.
SocketId Id(SOCKET socket) { return static_cast<SocketId>(socket); }

// The socket made non-blocking, or closed and kNoSocket (the error kept for LastSocketError).
SocketId NonBlocking(SOCKET socket) {
  u_long on = 1;
  if (ioctlsocket(socket, FIONBIO, &on) == 0) return Id(socket);
  const int error = WSAGetLastError();
  closesocket(socket);
  WSASetLastError(error);
  return kNoSocket;
}

sockaddr_in SocketAddress(Ipv4Endpoint endpoint) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(endpoint.port);
  a.sin_addr.s_addr = htonl(endpoint.address);
  return a;
}

Ipv4Endpoint EndpointOf(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Wine 8 ends the stream of a connection the peer has reset as if it had been closed: recv
// returns 0 and SO_ERROR stays 0; only WSAPoll's POLLERR tells the reset apart. (Windows
// itself reports WSAECONNRESET, and this is never asked.)
bool ResetSeen(SOCKET socket) {
  WSAPOLLFD entry{socket, 0, 0};
  return WSAPoll(&entry, 1, 0) > 0 && (entry.revents & POLLERR);
}

int ClampedLength(std::size_t length) { return static_cast<int>(std::min<std::size_t>(length, INT_MAX)); }

}  // namespace

bool StartSockets(std::string* error) {
  WSADATA data;
  const int result = WSAStartup(MAKEWORD(2, 2), &data);
  if (result == 0) return true;
  *error = "Winsock 2.2 is not available: " + SocketErrorText(result);
  return false;
}

SocketId OpenTcpSocket() {
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kNoSocket : NonBlocking(s);
}

void CloseSocket(SocketId socket) { closesocket(Handle(socket)); }

bool BindSocket(SocketId socket, Ipv4Endpoint local) {
  const sockaddr_in a = SocketAddress(local);
  return bind(Handle(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Windows lets a listener bind a port whose earlier connections linger in TIME_WAIT without
// asking; SO_REUSEADDR there would also let a second listener take a port in use.
void AllowPortReuse(SocketId) {}

bool ListenOn(SocketId socket, int backlog) { return listen(Handle(socket), backlog) == 0; }

Ipv4Endpoint LocalEndpoint(SocketId socket) {
  sockaddr_in a{};
  int length = sizeof a;
  getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&a), &length);
  return EndpointOf(a);
}

void SendAtOnce(SocketId socket) {
  const BOOL on = TRUE;
  setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

ConnectStart StartConnect(SocketId socket, Ipv4Endpoint to) {
  const sockaddr_in a = SocketAddress(to);
  if (connect(Handle(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return ConnectStart::Connected;
  return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
}

int TakeSocketError(SocketId socket) {
  int error = 0;
  int length = sizeof error;
  getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error == 0 && ResetSeen(Handle(socket)) ? WSAECONNRESET : error;
}

SocketId AcceptConnection(SocketId listener, Ipv4Endpoint* peer) {
  sockaddr_in a{};
  int length = sizeof a;
  const SOCKET s = accept(Handle(listener), reinterpret_cast<sockaddr*>(&a), &length);
  if (s == INVALID_SOCKET) return kNoSocket;
  // An accepted socket takes the listener's settings; said again, so that it is never
  // inherited and never blocks.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  *peer = EndpointOf(a);
  return NonBlocking(s);
}

long ReceiveSome(SocketId socket, char* into, std::size_t room) {
  const int n = recv(Handle(socket), into, ClampedLength(room), 0);
  if (n == 0 && room > 0 && ResetSeen(Handle(socket))) {
    WSASetLastError(WSAECONNRESET);
    return -1;
  }
  return n;
}

long SendSome(SocketId socket, const char* bytes, std::size_t count) {
  return send(Handle(socket), bytes, ClampedLength(count), 0);
}

int LastSocketError() { return WSAGetLastError(); }

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

bool IsReset(int error) { return error == WSAECONNRESET; }

std::string SocketErrorText(int error) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) {
    // Wine has no text for some of Winsock's errors; the common ones are named here.
    static const std::map<int, const char*> kNames = {
        {WSAEACCES, "Permission denied"},
        {WSAEADDRINUSE, "Address already in use"},
        {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
        {WSAECONNREFUSED, "Connection refused"},
        {WSAECONNRESET, "Connection reset by peer"},
        {WSAEHOSTUNREACH, "No route to host"},
        {WSAENETUNREACH, "Network is unreachable"},
        {WSAETIMEDOUT, "Connection timed out"},
    };
    const auto name = kNames.find(error);
    message = name != kNames.end() ? name->second : "Winsock error";
  }
  return message + " (" + std::to_string(error) + ")";
}

int WaitForSockets(std::vector<SocketWait>* entries, int64_t timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(entries->size());
  for (const SocketWait& e : *entries) {
    // WSAPoll reports a reset or the peer's close (POLLHUP, POLLERR) without being asked, so
    // kPeerGone asks for nothing more.
    short events = 0;
    if (e.events & kReadable) events |= POLLRDNORM;
    if (e.events & kWritable) events |= POLLWRNORM;
    fds.push_back({Handle(e.socket), events, 0});
  }
  const int64_t start = static_cast<int64_t>(GetTickCount64());
  int ready = 0;
  while (!stopRequested) {
    const int64_t waited = static_cast<int64_t>(GetTickCount64()) - start;
    const int64_t left = timeoutMs < 0 ? kStopCheckMs : std::max<int64_t>(0, timeoutMs - waited);
    const int slice = static_cast<int>(std::min(left, kStopCheckMs));
    if (fds.empty()) {
      Sleep(static_cast<DWORD>(slice));
    } else {
      ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), slice);
      if (ready != 0) break;
    }
    if (timeoutMs >= 0 && waited + slice >= timeoutMs) break;
  }
  if (ready <= 0) return ready < 0 ? -1 : 0;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const short r = fds[i].revents;
    short found = 0;
    if (r & POLLRDNORM) found |= kReadable;
    if (r & POLLWRNORM) found |= kWritable;
    if (r & POLLHUP) found |= kPeerGone;
    if (r & (POLLERR | POLLNVAL)) found |= kFailed;
    (*entries)[i].revents = found;
  }
  return ready;
}

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequested() { return stopRequested; }

bool IsInterfaceAddress(uint32_t address) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the call that measures it and the next one.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    result =
        GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
  }
  if (result != NO_ERROR) return false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next)
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next)
      if (u->Address.lpSockaddr->sa_family == AF_INET &&
          EndpointOf(*reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)).address == address)
        return true;
  return false;
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 1)) - 1, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  ::LocalFree(wide);
  return arguments;
}

}  // namespace sim
