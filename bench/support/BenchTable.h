#pragma once
// What the benchmark programs share: the guard that keeps them inside the test network
// namespace, the rows of the one table that tools/bench.sh prints, and IPv4 socket addresses
// from text.

#include "platform/Types.h"
#include "support/TestNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// True inside the test network namespace; otherwise says why not on standard error. Makes Qt
// use its offscreen platform unless told otherwise.
inline bool InTestNamespace() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string why;
  if (kelvane::test::InTestNamespace(&why)) return true;
  std::fprintf(stderr, "Refusing to run outside the test network namespace (%s); run it with tools/bench.sh.\n",
               why.c_str());
  return false;
}

// False once a row was not ok; the program's exit status.
inline bool g_allOk = true;

// One markdown table row: each figure beside its reference from the same run.
inline void Row(const std::string& figure, const std::string& measured, const std::string& reference,
                const std::string& limit, bool ok) {
  std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), reference.c_str(), limit.c_str(),
              ok ? "ok" : "NOT OK");
  std::fflush(stdout);
  g_allOk = g_allOk && ok;
}

// printf-style text of up to two numbers.
inline std::string Format(const char* format, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

inline sockaddr_in Address(const char* text, UINT port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

}  // namespace bench
