// A Modbus TCP server on libmodbus for the tests: holding registers 0 to COUNT-1 (all 0 at
// the start, or the values of REG=VALUE) on ADDRESS, port 502, serving any number of clients
// at once. It prints "listening on ADDRESS:502" once clients can connect and then
// "request of N bytes, unit U, function F register R" for each request it takes, and ends on SIGINT
// or SIGTERM (on Windows also Ctrl-Break, SIGBREAK), or by itself after LIFETIME seconds.
// A register given as roREG can be read, while a write of it is refused with libmodbus's
// exception reply (illegal data address). port=PORT listens on PORT instead of 502; unit=ID
// serves only requests to that unit id, as a gateway does, and answers any other with the
// exception "gateway target device failed to respond" (libmodbus itself serves every unit).
// Two misbehaviours of real devices and gateways: twice:MS sends every reply a second time MS
// milliseconds after the first, and late:MS echoes a write at once but applies it MS
// milliseconds later.
// Usage: kelvane_modbus_server ADDRESS COUNT [LIFETIME [REG=VALUE | roREG | port=PORT | unit=ID | twice:MS |
//                                                       late:MS ...]]
#include <modbus.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/select.h>
#include <sys/socket.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// libmodbus hands sockets over as int, on Windows too (a SOCKET's value fits).
#ifdef _WIN32
int CloseSocket(int s) { return closesocket(static_cast<SOCKET>(s)); }
int Accept(int listener) {
  const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
// Winsock's select takes up to FD_SETSIZE sockets of any value, the listener among them.
bool RoomFor(int, std::size_t clients) { return clients + 1 < FD_SETSIZE; }
#else
int CloseSocket(int s) { return close(s); }
int Accept(int listener) { return accept(listener, nullptr, nullptr); }
// select takes descriptors below FD_SETSIZE.
bool RoomFor(int client, std::size_t) { return client < FD_SETSIZE; }
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ADDRESS COUNT [LIFETIME]\n", argv[0]);
    return 2;
  }
  const char* address = argv[1];
  const int count = std::atoi(argv[2]);
  const int lifetime = argc > 3 ? std::atoi(argv[3]) : 60;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#ifdef SIGBREAK
  std::signal(SIGBREAK, OnSignal);
#endif

  int port = 502, unit = -1;
  for (int i = 4; i < argc; ++i) {
    std::sscanf(argv[i], "port=%d", &port);
    std::sscanf(argv[i], "unit=%d", &unit);
  }
  modbus_t* context = modbus_new_tcp(address, port);
  modbus_mapping_t* mapping = context ? modbus_mapping_new(0, 0, count, 0) : nullptr;
  if (!mapping) {
    std::fprintf(stderr, "cannot set up the server: %s\n", modbus_strerror(errno));
    return 1;
  }
  std::vector<bool> readOnly(static_cast<size_t>(count), false);
  int twiceMs = -1, lateMs = -1;
  for (int i = 4; i < argc; ++i) {
    int reg = 0, value = 0;
    if (std::sscanf(argv[i], "twice:%d", &twiceMs) == 1 || std::sscanf(argv[i], "late:%d", &lateMs) == 1) continue;
    if (std::strncmp(argv[i], "port=", 5) == 0 || std::strncmp(argv[i], "unit=", 5) == 0) continue;
    if (std::sscanf(argv[i], "ro%d", &reg) == 1 && reg >= 0 && reg < count) {
      readOnly[static_cast<size_t>(reg)] = true;
      continue;
    }
    if (std::sscanf(argv[i], "%d=%d", &reg, &value) != 2 || reg < 0 || reg >= count) {
      std::fprintf(stderr, "bad preset %s: REG=VALUE or roREG with REG below COUNT\n", argv[i]);
      return 2;
    }
    mapping->tab_registers[reg] = static_cast<uint16_t>(value);
  }
  const int listener = modbus_tcp_listen(context, 8);
  if (listener < 0) {
    std::fprintf(stderr, "cannot listen on %s:%d: %s\n", address, port, modbus_strerror(errno));
    return 1;
  }
  std::printf("listening on %s:%d\n", address, port);
  std::fflush(stdout);

  struct Pending {
    int reg;
    uint16_t value;
    std::chrono::steady_clock::time_point due;
  };
  std::vector<Pending> pending;  // writes echoed and not yet applied (late:MS)
  std::vector<int> clients;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    int highest = listener;
    for (int c : clients) {
      FD_SET(c, &readable);
      if (c > highest) highest = c;
    }
    for (auto it = pending.begin(); it != pending.end();) {
      if (std::chrono::steady_clock::now() < it->due) {
        ++it;
        continue;
      }
      mapping->tab_registers[it->reg] = it->value;
      it = pending.erase(it);
    }
    timeval wait{0, pending.empty() ? 100000 : 2000};
    if (select(highest + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;

    if (FD_ISSET(listener, &readable)) {
      const int client = Accept(listener);
      if (client >= 0 && RoomFor(client, clients.size())) {
        clients.push_back(client);
        std::printf("connection accepted\n");
        std::fflush(stdout);
      } else if (client >= 0) {
        CloseSocket(client);
      }
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &readable)) {
        ++it;
        continue;
      }
      uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
      modbus_set_socket(context, *it);
      const int length = modbus_receive(context, request);
      if (length > 0) {
        // Each request is reported, so that a test can tell that none came, or count them.
        const int header = modbus_get_header_length(context);
        std::printf("request of %d bytes, unit %d, function %d register %d\n", length, request[header - 1],
                    request[header], (request[header + 1] << 8) | request[header + 2]);
        std::fflush(stdout);
        const int reg = (request[header + 1] << 8) | request[header + 2];
        const bool write = request[header] == MODBUS_FC_WRITE_SINGLE_REGISTER && reg < count;
        for (int copy = 0; copy < (twiceMs >= 0 ? 2 : 1); ++copy) {
          if (copy > 0) usleep(static_cast<useconds_t>(twiceMs) * 1000);
          if (unit >= 0 && request[header - 1] != unit) {
            modbus_reply_exception(context, request, MODBUS_EXCEPTION_GATEWAY_TARGET);
            continue;
          }
          if (write && readOnly[static_cast<size_t>(reg)]) {
            modbus_reply_exception(context, request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            continue;
          }
          const uint16_t before = write ? mapping->tab_registers[reg] : 0;
          modbus_reply(context, request, length, mapping);
          if (write && lateMs >= 0 && copy == 0) {
            pending.push_back({reg, mapping->tab_registers[reg],
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs)});
            mapping->tab_registers[reg] = before;
          }
        }
      }
      if (length < 0) {
        CloseSocket(*it);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }

  for (int c : clients) CloseSocket(c);
  CloseSocket(listener);
  modbus_mapping_free(mapping);
  modbus_free(context);
  return 0;
}
