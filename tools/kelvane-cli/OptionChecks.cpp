/*
 * Checks the text of command-line options. Each function returns an empty string when it accepts
 * the input and otherwise the message for the user. None of them changes its input or keeps state
 * between calls.
 */
#include "OptionChecks.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace cli {

std::string CheckDottedAddress(const std::string& value) {
  const std::string refused = "not an IPv4 address in dotted form (four numbers 0-255, no leading zeros): " + value;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= value.size() || value[at] != '.') return refused;
      ++at;
    }
    const std::size_t start = at;
    int number = 0;
    // Reads at most four digits: a fourth is enough to refuse the part, and the number cannot
    // overflow. So 256 and 04 are refused, while 0 and 40 are accepted.
    while (at < value.size() && at - start < 4 && value[at] >= '0' && value[at] <= '9')
      number = number * 10 + (value[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || digits > 3 || number > 255 || (digits > 1 && value[start] == '0')) return refused;
  }
  // Anything left after the fourth part is refused.
  return at == value.size() ? std::string() : refused;
}

std::string CheckListedOnce(const std::vector<std::string>& pcs) {
  std::set<std::uint32_t> seen;
  for (const std::string& address : pcs) {
    in_addr parsed{};
    // Addresses are compared as numbers; one that is not an address is refused elsewhere.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && !seen.insert(parsed.s_addr).second)
      return address + " is listed twice";
  }
  return std::string();
}

std::string CheckSeconds(const std::string& value, double largest) {
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // An empty value needs its own test, because strtod then also stops at the end of the text. "5s"
  // stops early and is refused; nan would pass both comparisons, so isfinite catches it.
  if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds < 0 ||
      seconds > largest)
    return "not a number of seconds from 0 to " + std::to_string(static_cast<long long>(largest)) + ": " + value;
  return std::string();
}

}  // namespace cli
