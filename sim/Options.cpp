/*
 * Turns the argument list into one Options for each listening address, in two passes. The first
 * walks argv, tries each value on a scratch Options and records it as a Setting under the address
 * that the last --pcs named. The second completes and checks the list of addresses, then replays
 * the recorded settings onto a fresh Options for each. Recording comes first because --listen and
 * --pcs-count may follow the settings that depend on them. The tables of flags and of valued
 * options serve both passes, so an entry added there is recognised, checked and applied.
 */
#include "Options.h"

#include "Net.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <type_traits>

namespace sim {
namespace {

// 64 bits: --stall-after's byte counts do not fit a Windows long.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  // Twelve digits cannot overflow strtoll, so its result needs no error check, and they are just
  // enough for the largest bound in use, 100000000000. Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return false;
  // strtoll alone would skip leading blanks, take a sign and stop quietly at the first other
  // character.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const int64_t value = std::strtoll(text.c_str(), nullptr, 10);
  // *out is written only on success, so a caller's value survives a bad text.
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ParseRegister(const std::string& text, uint16_t* out) {
  int64_t value = 0;
  if (!ParseNumber(text, 0, 0xFFFF, &value)) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

// "300,301,400-410"
bool ParseRegisterList(const std::string& text, std::bitset<65536>* set) {
  // Bits are set item by item, so a list that fails late leaves its earlier registers in *set;
  // callers must drop the set when this returns false.
  size_t start = 0;
  // <= rather than <, so that an empty text or a trailing comma still yields an empty item, which
  // ParseRegister rejects: "300," comes back with start = 4 = size.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    // Only the first dash splits the item. "400-410-420" fails because "410-420" is no number, and
    // "-5" because nothing stands before the dash.
    const size_t dash = item.find('-');
    uint16_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseRegister(item, &first)) return false;
      last = first;
    } else if (!ParseRegister(item.substr(0, dash), &first) || !ParseRegister(item.substr(dash + 1), &last) ||
               last < first) {
      return false;
    }
    // The counter is wider than uint16_t: with last = 65535 a 16-bit one would wrap to 0 and the
    // loop would not end.
    for (long r = first; r <= last; ++r) set->set(static_cast<size_t>(r));
    start = comma + 1;
  }
  return true;
}

// "300=0:1000"
bool ParseRange(const std::string& text, uint16_t* reg, ValueRange* range) {
  const size_t eq = text.find('=');
  // In "300=0:1000", eq is 3 and colon is 5, which gives "300", "0" and "1000". The colon is
  // sought from the equals sign on, so the middle part's length cannot go negative.
  const size_t colon = text.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || colon == std::string::npos) return false;
  return ParseRegister(text.substr(0, eq), reg) && ParseRegister(text.substr(eq + 1, colon - eq - 1), &range->min) &&
         ParseRegister(text.substr(colon + 1), &range->max) && range->min <= range->max;
}

// A panel's greeting is a line or two.
constexpr size_t kMaxHello = 1000;

// The word that --hmi-source takes for "the PCS's own listening address".
constexpr const char* kPcsAddress = "pcs";

using Handler = std::function<bool(Options*, const std::string&)>;
// A handler both checks and stores. It returns false before touching the Options, and `expects`
// then completes the error message.
struct Valued {
  Handler apply;
  const char* expects;
};

// The options of one PCS that take a value, and what each expects.
const std::map<std::string, Valued>& ValuedOptions() {
  // One helper for members of different integer types: the value is cast to the type of the member
  // it is stored in, so the bounds given in the table must fit that type.
  auto number = [](auto field, int64_t min, int64_t max) {
    return [field, min, max](Options* o, const std::string& v) {
      int64_t n = 0;
      if (!ParseNumber(v, min, max, &n)) return false;
      o->*field = static_cast<std::remove_reference_t<decltype(o->*field)>>(n);
      return true;
    };
  };
  // Each use builds a new set and replaces the member, so a repeated option does not add up: after
  // "--refuse 300 --refuse 301" only 301 is refused. Copies of an Options share the set through
  // the pointer.
  auto registerSet = [](std::shared_ptr<std::bitset<65536>> Options::*field) {
    return [field](Options* o, const std::string& v) {
      auto set = std::make_shared<std::bitset<65536>>();
      if (!ParseRegisterList(v, set.get())) return false;
      o->*field = set;
      return true;
    };
  };
  static const std::map<std::string, Valued> options = {
      {"--port", {number(&Options::port, 0, 65535), "a port number 0..65535"}},
      {"--hmi-source",
       {[](Options* o, const std::string& v) {
          // The word "pcs" is stored as it is, since the address it stands for is not known yet;
          // ParseOptions swaps it in at the end.
          if (v != kPcsAddress && !ParseDottedQuad(v)) return false;
          o->hmiSource = v;
          return true;
        },
        "an IPv4 address or \"pcs\""}},
      {"--hmi-port", {number(&Options::hmiPort, 1, 65535), "a port number 1..65535"}},
      {"--targets", {number(&Options::targets, 1, 8), "a number 1..8"}},
      {"--idle-ms", {number(&Options::idleMs, 1, 600000), "milliseconds 1..600000"}},
      {"--stall-after", {number(&Options::stallAfter, 0, 100000000000), "a byte count 0..100000000000"}},
      {"--read-size", {number(&Options::readSize, 1, 256 * 1024), "a byte count 1..262144"}},
      {"--read-pause", {number(&Options::readPauseMs, 0, 600000), "milliseconds 0..600000"}},
      {"--hello",
       {[](Options* o, const std::string& v) {
          if (v.empty() || v.size() > kMaxHello) return false;
          o->hello = v;
          return true;
        },
        "a text of 1 to 1000 bytes"}},
      {"--registers", {registerSet(&Options::registers), "a list such as 300,301,400-410 (registers 0..65535)"}},
      {"--refuse", {registerSet(&Options::refused), "a list such as 300,301,400-410 (registers 0..65535)"}},
      {"--ignore-writes",
       {registerSet(&Options::ignoredWrites), "a list such as 300,301,400-410 (registers 0..65535)"}},
      {"--range",
       {[](Options* o, const std::string& v) {
          // Unlike the register lists, ranges gather over repeated options; only a second range
          // for the same register replaces the first.
          uint16_t reg = 0;
          ValueRange range;
          if (!ParseRange(v, &reg, &range)) return false;
          o->ranges[reg] = range;
          return true;
        },
        "REG=MIN:MAX with numbers 0..65535 and MIN <= MAX"}},
      {"--split-reply", {number(&Options::splitReplyMs, 0, 60000), "milliseconds 0..60000"}},
      {"--close-after", {number(&Options::closeAfter, 0, 1000000), "a byte count 0..1000000"}},
      {"--reply-delay", {number(&Options::replyDelayMs, 0, 600000), "milliseconds 0..600000"}},
      {"--fault-from", {number(&Options::faultFrom, 1, 1000000000), "a request number from 1"}},
  };
  return options;
}

// The flags of one PCS.
const std::map<std::string, bool Options::*>& Flags() {
  static const std::map<std::string, bool Options::*> flags = {
      {"--not-remote", &Options::notRemote},
      {"--exceptions", &Options::exceptions},
      {"--no-reply", &Options::noReply},
  };
  return flags;
}

// A setting of the command line, for every PCS (empty scope) or for the one at `scope`.
struct Setting {
  // The --pcs address in force when the setting was read.
  std::string scope;
  std::string name;
  std::string value;  // empty for a flag
};

// Relies on ParseOptions having found the name in one of the two tables and tried the value with
// the same handler. That is why at() finds its entry and the handler's result is not looked at.
void Apply(const Setting& s, Options* o) {
  if (auto f = Flags().find(s.name); f != Flags().end())
    o->*(f->second) = true;
  else
    ValuedOptions().at(s.name).apply(o, s.value);
}

}  // namespace

bool IsValidPassword(const char* text) {
  // The length comes first, so the fixed indexes below stay inside the text.
  if (!text || std::strlen(text) != 9) return false;
  for (int i = 0; i < 3; ++i)
    if (text[i] < 'A' || text[i] > 'Z') return false;
  for (int i = 3; i < 9; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// *pcs stays untouched unless the outcome is Run. Help and Version end the parse at once, so a
// mistake after them goes unreported, while one before them wins.
ParseOutcome ParseOptions(int argc, char** argv, std::vector<Options>* pcs, std::string* error) {
  std::vector<std::string> listen;
  int64_t count = 1;
  std::string scope;                // of the settings that follow; empty: every PCS
  std::vector<std::string> scopes;  // every --pcs address
  std::vector<Setting> settings;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return ParseOutcome::Help;
    if (arg == "--version" || arg == "-V") return ParseOutcome::Version;
    std::string value;
    bool inlineValue = false;
    // Splits at the first equals sign only, so "--range=300=0:1000" gives the name "--range" and
    // the value "300=0:1000".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // A flag written with a value is not taken here. As it is in neither table below, it ends as
    // an unknown option.
    if (Flags().count(arg) && !inlineValue) {
      settings.push_back({scope, arg, {}});
      continue;
    }
    // Options of the whole command line, and options of one PCS.
    static const std::map<std::string, const char*> whole = {
        {"--listen", "an IPv4 address"}, {"--pcs", "an IPv4 address"}, {"--pcs-count", "a number 1..256"}};
    const auto w = whole.find(arg);
    const auto own = ValuedOptions().find(arg);
    if (w == whole.end() && own == ValuedOptions().end()) {
      *error = "unknown option " + arg + " (see --help)";
      return ParseOutcome::Error;
    }
    const char* expects = w != whole.end() ? w->second : own->second.expects;
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value: " + expects;
        return ParseOutcome::Error;
      }
      // The next argument is the value whatever it looks like: in "--port --help" the port's value
      // is "--help", which is then refused as no number.
      value = argv[++i];
    }
    // Takes the value only to learn whether it is good, so that a mistake is reported while the
    // option is at hand; the value reaches the real Options later, through Apply.
    Options scratch;
    const bool good = arg == "--pcs-count" ? ParseNumber(value, 1, 256, &count)
                      : w != whole.end()   ? ParseDottedQuad(value)
                                           : own->second.apply(&scratch, value);
    if (!good) {
      *error = "bad value \"" + value + "\" for " + arg + ": expected " + expects;
      return ParseOutcome::Error;
    }
    if (arg == "--listen") {
      listen.push_back(value);
    } else if (arg == "--pcs") {
      // Holds until the next --pcs; nothing sets the scope back to empty, so settings for every
      // PCS must stand before the first --pcs. Whether the address is in use is checked after the
      // loop, as its --listen may still follow.
      scope = value;
      scopes.push_back(value);
    } else if (w == whole.end()) {
      settings.push_back({scope, arg, value});
    }
  }

  if (listen.empty()) listen.push_back(Options().listen);
  if (count > 1) {
    uint32_t first = 0;
    ParseDottedQuad(listen.front(), &first);
    if (listen.size() > 1) {
      *error = "--pcs-count takes the first of consecutive addresses from one --listen, not from " +
               std::to_string(listen.size());
      return ParseOutcome::Error;
    }
    if (first > UINT32_MAX - static_cast<uint32_t>(count - 1)) {
      *error = "--pcs-count " + std::to_string(count) + " from " + listen.front() + " runs past 255.255.255.255";
      return ParseOutcome::Error;
    }
    for (long k = 1; k < count; ++k) listen.push_back(Ipv4Text(first + static_cast<uint32_t>(k)));
  }
  // Comparing text is enough, since dotted text without leading zeros has one spelling for each
  // address.
  std::set<std::string> seen;
  for (const std::string& address : listen) {
    if (!seen.insert(address).second) {
      *error = "--listen " + address + " given twice";
      return ParseOutcome::Error;
    }
  }
  for (const std::string& address : scopes) {
    if (!seen.count(address)) {
      *error = "--pcs " + address + " is the address of no PCS (see --listen and --pcs-count)";
      return ParseOutcome::Error;
    }
  }

  // Each PCS: the settings for all, then its own, in the order given.
  pcs->clear();
  for (const std::string& address : listen) {
    Options o;
    o.listen = address;
    for (const Setting& s : settings)
      if (s.scope.empty()) Apply(s, &o);
    // Coming second, a PCS's own setting replaces the one for all; within each group, the later of
    // two wins.
    for (const Setting& s : settings)
      if (s.scope == address) Apply(s, &o);
    // Done after the last setting, so that "pcs" given once for all becomes a different address in
    // each PCS.
    if (o.hmiSource == kPcsAddress) o.hmiSource = address;
    pcs->push_back(std::move(o));
  }
  return ParseOutcome::Run;
}

}  // namespace sim
