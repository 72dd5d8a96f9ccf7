#include "Net.h"

#include <chrono>

namespace sim {

int64_t NowMs() {
  // The steady clock does not jump when the system time is set. Its values serve for differences,
  // not as a time of day.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string EndpointText(Ipv4Endpoint endpoint) {
  return Ipv4Text(endpoint.address) + ":" + std::to_string(endpoint.port);
}

std::string Ipv4Text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool ParseDottedQuad(const std::string& text, uint32_t* address) {
  uint32_t parsed = 0;
  int fields = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) value = value * 10 + (text[i++] - '0');
    const size_t digits = i - start;
    // The scan takes up to four digits, so 1234 fails by its length and 256 by its value. A
    // leading zero, as in 010, is refused because some readers take it as octal.
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    parsed = parsed << 8 | static_cast<uint32_t>(value);
    if (++fields == 4) {
      if (i != text.size()) return false;
      // Written only on full success; a null pointer just checks the text.
      if (address) *address = parsed;
      return true;
    }
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

Ipv4Endpoint MakeEndpoint(const std::string& address, int port) {
  Ipv4Endpoint endpoint;
  // The result is not checked: text that does not parse leaves the endpoint's initial address.
  ParseDottedQuad(address, &endpoint.address);
  endpoint.port = static_cast<uint16_t>(port);
  return endpoint;
}

// The whole 127 block counts as local, without asking for the interfaces.
bool IsLocalAddress(uint32_t address) { return (address >> 24) == 127 || IsInterfaceAddress(address); }

}  // namespace sim
