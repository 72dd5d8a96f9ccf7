#include "OptionChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace cli {

std::optional<std::uint32_t> ParseDottedAddress(const std::string& value) {
  std::uint32_t address = 0;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= value.size() || value[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    int number = 0;
    while (at < value.size() && at - start < 4 && value[at] >= '0' && value[at] <= '9')
      number = number * 10 + (value[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || digits > 3 || number > 255 || (digits > 1 && value[start] == '0')) return std::nullopt;
    address = address << 8 | static_cast<std::uint32_t>(number);
  }
  if (at != value.size()) return std::nullopt;
  return address;
}

std::string CheckDottedAddress(const std::string& value) {
  if (ParseDottedAddress(value)) return std::string();
  return "not an IPv4 address in dotted form (four numbers 0-255, no leading zeros): " + value;
}

std::string CheckListedOnce(const std::vector<std::string>& pcs) {
  std::set<std::uint32_t> seen;
  for (const std::string& address : pcs) {
    // Addresses are compared as numbers; one that is not an address is refused elsewhere.
    if (const auto parsed = ParseDottedAddress(address); parsed && !seen.insert(*parsed).second)
      return address + " is listed twice";
  }
  return std::string();
}

std::string CheckSeconds(const std::string& value, double largest) {
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds < 0 ||
      seconds > largest)
    return "not a number of seconds from 0 to " + std::to_string(static_cast<long long>(largest)) + ": " + value;
  return std::string();
}

namespace {

// Edits from one word to the other, a swap of two neighbours counting as one.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
  // The leading dashes of an option say nothing about which one was meant.
  const auto bare = [](const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string typed = bare(word);
  if (typed.empty()) return {};
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const std::string name = bare(candidate);
    // A short word is near only with one edit; a longer one may have two.
    std::size_t distance = Distance(typed, name);
    if (typed.size() >= 3 && name.starts_with(typed)) distance = std::min<std::size_t>(distance, 1);
    // A word that shares nothing with the name (a single letter changed) is no mistyping of it.
    if (distance >= typed.size() || distance > (std::min(typed.size(), name.size()) <= 4 ? 1u : 2u)) continue;
    if (best.empty() || distance < bestDistance) best = candidate, bestDistance = distance;
  }
  return best;
}

std::string Counted(long long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace cli
