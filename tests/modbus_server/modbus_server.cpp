// A Modbus TCP server on libmodbus for the tests: holding registers 0 to COUNT-1 (all 0 at
// the start) on ADDRESS, port 502, serving any number of clients at once. It prints
// "listening on ADDRESS:502" once clients can connect, and ends on SIGINT or SIGTERM, or by
// itself after LIFETIME seconds.
// Usage: kelvane_modbus_server ADDRESS COUNT [LIFETIME]
#include <modbus.h>

#include <sys/select.h>
#include <sys/socket.h>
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

  modbus_t* context = modbus_new_tcp(address, 502);
  modbus_mapping_t* mapping = context ? modbus_mapping_new(0, 0, count, 0) : nullptr;
  if (!mapping) {
    std::fprintf(stderr, "cannot set up the server: %s\n", modbus_strerror(errno));
    return 1;
  }
  const int listener = modbus_tcp_listen(context, 8);
  if (listener < 0) {
    std::fprintf(stderr, "cannot listen on %s:502: %s\n", address, modbus_strerror(errno));
    return 1;
  }
  std::printf("listening on %s:502\n", address);
  std::fflush(stdout);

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
    timeval wait {0, 100000};
    if (select(highest + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;

    if (FD_ISSET(listener, &readable)) {
      const int client = accept(listener, nullptr, nullptr);
      if (client >= 0 && client < FD_SETSIZE) {
        clients.push_back(client);
        std::printf("connection accepted\n");
        std::fflush(stdout);
      } else if (client >= 0) {
        close(client);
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
        // Each request is reported, so that a test can tell that none came.
        std::printf("request of %d bytes\n", length);
        std::fflush(stdout);
        modbus_reply(context, request, length, mapping);
      }
      if (length < 0) {
        close(*it);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }

  for (int c : clients) close(c);
  close(listener);
  modbus_mapping_free(mapping);
  modbus_free(context);
  return 0;
}
