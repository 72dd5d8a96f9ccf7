// Winsock 2 as the platform layer's Windows side will use it, under Wine inside the test
// namespace: a non-blocking connect over loopback, WSAPoll, an abortive close seen by the peer
// as a reset and an orderly one as the end of the stream, and the interface addresses from
// GetAdaptersAddresses. Refuses to run outside the namespace, like every test here.
// winsock2.h before anything that brings in windows.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Socket {
  SOCKET s = INVALID_SOCKET;
  Socket() = default;
  explicit Socket(SOCKET x) : s(x) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

// The events that came on s within ms milliseconds (0 when none did).
short WaitFor(SOCKET s, short events, int ms) {
  WSAPOLLFD p{s, events, 0};
  return WSAPoll(&p, 1, ms) > 0 ? p.revents : 0;
}

// The IPv4 unicast addresses of every adapter, as text; empty with *error set on failure.
std::vector<std::string> Ipv4Addresses(ULONG* error) {
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  *error = GetAdaptersAddresses(AF_INET, flags, nullptr, first, &size);
  if (*error == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    *error = GetAdaptersAddresses(AF_INET, flags, nullptr, first, &size);
  }
  std::vector<std::string> out;
  if (*error != NO_ERROR) return out;
  for (auto* a = first; a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      out.emplace_back(text);
    }
  }
  return out;
}

bool InTestNet(const std::string& address) {
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  const uint32_t h = ntohl(a.s_addr);
  return (h >> 24) == 127 || (h >> 17) == (0xC6120000u >> 17);  // 127/8 or 198.18.0.0/15
}

// How the other end learns of a close. Under Wine 8 recv returns 0 after either close (Windows
// itself reports WSAECONNRESET after a reset): what tells a reset from the end of the stream
// there is WSAPoll's POLLERR, and the next send failing with WSAECONNRESET.
struct CloseCase {
  const char* name;
  bool abortive;   // SO_LINGER 0 before closesocket
  bool pollError;  // WSAPoll reports POLLERR on the other end
  int sendError;   // WSAGetLastError() after the other end's next send (0: the send is taken)
};

// Closes one end of a fresh loopback connection as c says and looks at the other end.
void CheckClose(const CloseCase& c) {
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_NE(listener.s, INVALID_SOCKET) << WSAGetLastError();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener.s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
  ASSERT_EQ(listen(listener.s, 1), 0) << WSAGetLastError();
  int length = sizeof address;
  ASSERT_EQ(getsockname(listener.s, reinterpret_cast<sockaddr*>(&address), &length), 0);

  Socket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  u_long nonBlocking = 1;
  ASSERT_EQ(ioctlsocket(client.s, FIONBIO, &nonBlocking), 0);
  const int started = connect(client.s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ASSERT_TRUE(started == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();
  ASSERT_TRUE(WaitFor(client.s, POLLWRNORM, 5000) & POLLWRNORM);
  int soError = -1;
  int soLength = sizeof soError;
  ASSERT_EQ(getsockopt(client.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &soLength), 0);
  ASSERT_EQ(soError, 0);

  ASSERT_TRUE(WaitFor(listener.s, POLLRDNORM, 5000) & POLLRDNORM);
  SOCKET accepted = accept(listener.s, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET) << WSAGetLastError();
  if (c.abortive) {
    const linger off{1, 0};
    ASSERT_EQ(setsockopt(accepted, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off), 0);
  }
  ASSERT_EQ(closesocket(accepted), 0);

  const short events = WaitFor(client.s, POLLRDNORM, 5000);
  ASSERT_NE(events, 0) << "the close never reached the client";
  EXPECT_EQ((events & POLLERR) != 0, c.pollError) << "revents " << events;
  char byte = 0;
  const int got = recv(client.s, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (c.abortive && got == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET))
      << got << " " << WSAGetLastError();
  WSASetLastError(0);
  const int sent = send(client.s, "x", 1, 0);
  EXPECT_EQ(sent == SOCKET_ERROR ? WSAGetLastError() : 0, c.sendError);
}

TEST(Winsock, PeerCloseIsToldApartByTheOtherEnd) {
  const CloseCase cases[] = {
      {"abortive", true, true, WSAECONNRESET},
      {"orderly", false, false, 0},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckClose(c);
  }
}

TEST(Winsock, AdaptersListTheNamespaceAddresses) {
  ULONG error = 0;
  const std::vector<std::string> addresses = Ipv4Addresses(&error);
  ASSERT_EQ(error, static_cast<ULONG>(NO_ERROR));
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "198.18.0.1"), addresses.end());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "198.18.0.2"), addresses.end());
  for (const std::string& a : addresses) EXPECT_TRUE(InTestNet(a)) << a;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::fprintf(stderr, "WSAStartup failed\n");
    return 2;
  }
  if (!::testing::GTEST_FLAG(list_tests)) {
    ULONG error = 0;
    for (const std::string& a : Ipv4Addresses(&error)) {
      if (!InTestNet(a)) {
        std::fprintf(stderr,
                     "Refusing to run outside the test network namespace (an interface has %s).\n"
                     "Wrap the command in tools/netns.sh.\n",
                     a.c_str());
        return 2;
      }
    }
    if (error != NO_ERROR) {
      std::fprintf(stderr, "Cannot list the interfaces (error %lu); refusing to run.\n", error);
      return 2;
    }
  }
  const int result = RUN_ALL_TESTS();
  WSACleanup();
  return result;
}
