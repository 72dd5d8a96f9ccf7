#pragma once
// The checks of option values that the command-line parser does not make itself: pure
// functions, each returning the reason a value is refused (empty when it is taken).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// An IPv4 address in dotted form: four decimal numbers 0-255 without leading zeros, nothing
// else ("01.2.3.4" would be read as octal by some programs and as decimal by others).
std::string CheckDottedAddress(const std::string& value);
// The address CheckDottedAddress takes, as a number in host order (127.0.0.1 is 0x7f000001);
// nullopt for any other text.
std::optional<std::uint32_t> ParseDottedAddress(const std::string& value);

// Each PCS once: the same PCS twice would be written twice at once, and its second snapshot
// would take the place of its first. "127.0.4.1 is listed twice" for the first one repeated.
std::string CheckListedOnce(const std::vector<std::string>& pcs);

// A number of seconds: finite and not negative, at most `largest`.
std::string CheckSeconds(const std::string& value, double largest);

// Of `candidates`, the one that `word` is most likely a mistyping of (a letter left out, one
// too many, one changed, two swapped, or the start of it); empty when none is near enough to
// be offered.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

// "1 pair", "2 pairs": `count` and the noun, plural unless the count is 1.
std::string Counted(long long count, const std::string& noun);

}  // namespace cli
