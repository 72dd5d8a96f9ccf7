#pragma once
// What kelvane-sim asks of the operating system: IPv4 TCP sockets, all non-blocking and not
// inherited by programs it might start; one wait over many of them that a stop request (Ctrl-C,
// SIGTERM, the console's close) cuts short; the machine's interface addresses and local time.
// sim/posix/ and sim/win32/ each implement it; no other file of the simulator sees a system
// header.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sim {

// A file descriptor, or a Winsock SOCKET; kNoSocket for none.
using SocketId = std::intptr_t;
constexpr SocketId kNoSocket = -1;

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// What a wait asks for (`events`) and what it found (`revents`).
enum Readiness : short {
  kReadable = 1,  // data, the end of the stream, or a connection to accept
  kWritable = 2,  // room to send, or a connect that has finished either way
  kPeerGone = 4,  // asked: the peer's close or reset only, for a socket that is not read;
                  // found: the peer has closed or reset the connection
  kFailed = 8,    // found only: an error waits on the socket (a reset, a refused connect)
};

struct SocketWait {
  SocketId socket = kNoSocket;
  short events = 0;
  short revents = 0;
};

// Makes the sockets usable. False, with *error set, when the system refuses.
bool StartSockets(std::string* error);

// A new TCP socket, or kNoSocket (see LastSocketError).
SocketId OpenTcpSocket();
void CloseSocket(SocketId socket);
bool BindSocket(SocketId socket, Ipv4Endpoint local);
// Lets a listener take its port again while connections of an earlier run linger.
void AllowPortReuse(SocketId socket);
bool ListenOn(SocketId socket, int backlog);
Ipv4Endpoint LocalEndpoint(SocketId socket);
// Sends each write at once instead of gathering small ones.
void SendAtOnce(SocketId socket);

enum class ConnectStart { Connected, Pending, Failed };
ConnectStart StartConnect(SocketId socket, Ipv4Endpoint to);
// The error waiting on the socket, taken off it: a pending connect's outcome. 0: none.
int TakeSocketError(SocketId socket);

// A connection waiting on the listener, or kNoSocket when none waits or on an error (see
// LastSocketError).
SocketId AcceptConnection(SocketId listener, Ipv4Endpoint* peer);

// What recv and send return: the byte count, 0 at the end of the stream, -1 on an error (see
// LastSocketError). A send to a peer that has gone fails; it never ends the process.
long ReceiveSome(SocketId socket, char* into, std::size_t room);
long SendSome(SocketId socket, const char* bytes, std::size_t count);

int LastSocketError();
// Nothing to do now: the call would block, or a signal came in between.
bool WouldBlock(int error);
// The peer reset the connection.
bool IsReset(int error);
std::string SocketErrorText(int error);

// Waits at most timeoutMs (negative: without bound) for any of the entries, or for a stop
// request. The number of entries with revents set, 0 on time-out or stop, -1 on an error (see
// LastSocketError).
int WaitForSockets(std::vector<SocketWait>* entries, int64_t timeoutMs);
// From now on, Ctrl-C and the system's other requests to end the program set StopRequested
// and cut WaitForSockets short, instead of ending the program.
void CatchStopRequests();
bool StopRequested();

// True when `address` belongs to one of this machine's network interfaces.
bool IsInterfaceAddress(uint32_t address);

// The local calendar time of `t`.
std::tm LocalTime(std::time_t t);

// The program's arguments, in UTF-8: main's own on Linux; on Windows read again from the wide
// command line, as main's there come in the ANSI code page, which turns Chinese into '?'.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace sim
