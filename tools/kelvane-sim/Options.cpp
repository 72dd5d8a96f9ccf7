/*
 * Turns the simulator's command line into an Options object and holds its help text. ParseOptions
 * looks each argument up in a table of valued options or a table of flags. A valued option carries
 * a handler that checks the text and stores the result, and a description used in error messages.
 * The small parsers report failure by returning false, and the first bad argument ends the
 * parsing, with the options before it already stored.
 */
#include "Options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace sim {
namespace {

// Accepts plain decimal digits only: signs, spaces and empty text are refused, while leading zeros
// pass, so 0300 is 300. The limit of 12 characters keeps the value within a 64-bit long before the
// range is checked. `out` is written only on success.
bool ParseNumber(const std::string& text, long min, long max, long* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ParseRegister(const std::string& text, uint16_t* out) {
  long value = 0;
  if (!ParseNumber(text, 0, 0xFFFF, &value)) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

// "300,301,400-410"
bool ParseRegisterList(const std::string& text, std::bitset<65536>* set) {
  size_t start = 0;
  // The comparison includes the end of the text on purpose. After a trailing comma, as in "300,",
  // one more round sees an empty item, which ParseRegister refuses; an empty list fails the same
  // way. After a proper last item `start` is one past the end and the loop stops.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    const size_t dash = item.find('-');
    uint16_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseRegister(item, &first)) return false;
      last = first;
    } else if (!ParseRegister(item.substr(0, dash), &first) ||
               !ParseRegister(item.substr(dash + 1), &last) || last < first) {
      return false;
    }
    // The counter is wider than a register number. A 16-bit counter would wrap from 65535 to 0 and
    // never leave a range that ends at 65535.
    for (long r = first; r <= last; ++r) set->set(static_cast<size_t>(r));
    start = comma + 1;
  }
  return true;
}

// "300=0:1000"
bool ParseRange(const std::string& text, uint16_t* reg, ValueRange* range) {
  const size_t eq = text.find('=');
  // The colon is sought from the equals sign on. In "300=0:1000" they stand at 3 and 5, which
  // gives register 300, minimum 0 and maximum 1000.
  const size_t colon = text.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || colon == std::string::npos) return false;
  // The parts are stored as they are parsed, so a failure can leave `reg` or `range` partly
  // changed. Callers must use them only after true.
  return ParseRegister(text.substr(0, eq), reg) &&
         ParseRegister(text.substr(eq + 1, colon - eq - 1), &range->min) &&
         ParseRegister(text.substr(colon + 1), &range->max) && range->min <= range->max;
}

bool IsIPv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

bool IsValidPassword(const char* text) {
  // Null counts as invalid, so the result of getenv can be passed in directly. The exact length is
  // settled first, which keeps the indexes 0 to 8 below inside the text.
  if (!text || std::strlen(text) != 9) return false;
  for (int i = 0; i < 3; ++i)
    if (text[i] < 'A' || text[i] > 'Z') return false;
  for (int i = 3; i < 9; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

ParseOutcome ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  using Handler = std::function<bool(const std::string&)>;
  // Makes a handler for a numeric field of any type. The limits given with each option must fit
  // that type, since the checked value is simply cast to it. The handler keeps a pointer into `o`
  // and is used only during this call.
  auto number = [](auto* field, long min, long max) {
    return [field, min, max](const std::string& v) {
      long n = 0;
      if (!ParseNumber(v, min, max, &n)) return false;
      *field = static_cast<std::remove_pointer_t<decltype(field)>>(n);
      return true;
    };
  };
  auto address = [](std::string* field) {
    return [field](const std::string& v) {
      if (!IsIPv4(v)) return false;
      *field = v;
      return true;
    };
  };
  // Options that take a value, and what each expects.
  const std::map<std::string, std::pair<Handler, const char*>> valued = {
      {"--listen", {address(&o->listen), "an IPv4 address"}},
      {"--port", {number(&o->port, 0, 65535), "a port number 0..65535"}},
      {"--hmi-source", {address(&o->hmiSource), "an IPv4 address"}},
      {"--hmi-port", {number(&o->hmiPort, 1, 65535), "a port number 1..65535"}},
      {"--targets", {number(&o->targets, 1, 8), "a number 1..8"}},
      {"--idle-ms", {number(&o->idleMs, 1, 600000), "milliseconds 1..600000"}},
      {"--registers",
       {[o](const std::string& v) {
          // The list is built in a new set and replaces the old one only when all of it is valid.
          // Giving the option again therefore replaces the earlier list and does not add to it.
          auto set = std::make_shared<std::bitset<65536>>();
          if (!ParseRegisterList(v, set.get())) return false;
          o->registers = set;
          return true;
        },
        "a list such as 300,301,400-410 (registers 0..65535)"}},
      {"--range",
       {[o](const std::string& v) {
          // Parsed into local variables, so a bad range leaves the options as they were. Ranges
          // for different registers add up; for the same register the last one counts.
          uint16_t reg = 0;
          ValueRange range;
          if (!ParseRange(v, &reg, &range)) return false;
          o->ranges[reg] = range;
          return true;
        },
        "REG=MIN:MAX with numbers 0..65535 and MIN <= MAX"}},
      {"--split-reply", {number(&o->splitReplyMs, 0, 60000), "milliseconds 0..60000"}},
      {"--close-after", {number(&o->closeAfter, 0, 1000000), "a byte count 0..1000000"}},
      {"--reply-delay", {number(&o->replyDelayMs, 0, 600000), "milliseconds 0..600000"}},
      {"--fault-from", {number(&o->faultFrom, 1, 1000000000), "a request number from 1"}},
  };
  const std::map<std::string, bool*> flags = {
      {"--not-remote", &o->notRemote},
      {"--exceptions", &o->exceptions},
      {"--no-reply", &o->noReply},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help wins over whatever follows it, but an error in an earlier argument is reported first.
    if (arg == "--help" || arg == "-h") return ParseOutcome::Help;
    std::string value;
    bool inlineValue = false;
    // Splits at the first equals sign only, so "--range=300=0:1000" gives the option "--range" and
    // the value "300=0:1000".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // A flag written with a value, such as "--no-reply=1", does not match here and is then
    // reported as an unknown option.
    if (auto f = flags.find(arg); f != flags.end() && !inlineValue) {
      *f->second = true;
      continue;
    }
    auto v = valued.find(arg);
    if (v == valued.end()) {
      *error = "unknown option " + arg + " (see --help)";
      return ParseOutcome::Error;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value: " + v->second.second;
        return ParseOutcome::Error;
      }
      // The next argument is taken as the value whatever it looks like: "--port --help" fails with
      // a bad value for --port and does not show the help.
      value = argv[++i];
    }
    if (!v->second.first(value)) {
      *error = "bad value \"" + value + "\" for " + arg + ": expected " + v->second.second;
      return ParseOutcome::Error;
    }
  }
  return ParseOutcome::Run;
}

// The limits in this text are written out by hand and repeat those in the tables of ParseOptions,
// so a change to one needs the same change in the other.
std::string HelpText() {
  return R"(Usage: kelvane-sim [OPTION]...
Plays a PCS and its HMI panel for the TMV5-45h firmware update tool.

The PCS side listens on TCP and serves, on each connection, either the unlock
message (password and PC address; the first byte is a capital letter) or Modbus
TCP (write single register, function 6; read holding registers, function 3).
After an accepted unlock message the HMI connects to the PC address from the
message, takes the firmware stream, and when the stream has been idle reports
its byte count and SHA-256 and sends "OK <count> bytes" back.

The unlock password is read from the environment variable
KELVANE_UNLOCK_PASSWORD (three capital letters and six digits); the simulator
does not start without it.

PCS side:
  --listen ADDR        address to listen on (default 127.0.0.2)
  --port N             TCP port to listen on (default 502; 0 picks a free one,
                       shown in the "listening" line)

HMI side:
  --hmi-source ADDR    local address the HMI connects from (default 127.0.0.3)
  --hmi-port N         port of the update server to connect to (default 6000)
  --targets N          connections the HMI opens per accepted unlock, 1..8
                       (default 1); each reports on its own
  --idle-ms MS         idle time that ends a firmware stream (default 1500)

Refusals of a register write (the reply echoes the request with byte 2 set to
the code and bytes 10-11 set to the value XOR 0xFFFF; the register is kept):
  --not-remote         every write fails with code 0xF0 (not in remote mode)
  --registers LIST     registers that exist, e.g. 300,301,400-410; a write to
                       any other register fails with code 0x02
  --range REG=MIN:MAX  allowed values of register REG; a value outside fails
                       with code 0x03. May be given more than once
  --exceptions         answer refusals with standard Modbus exception replies
                       instead (function 0x86, exception code 2 or 3; 4 when
                       not in remote mode)

Faults in the replies to register writes:
  --no-reply           read write requests but neither apply nor answer them
  --split-reply MS     send each reply one byte at a time, MS ms apart
  --close-after N      close the link after sending N bytes of a reply
  --reply-delay MS     wait MS ms before each reply
  --fault-from K       the faults above and --not-remote start at the K-th
                       write request since start-up, counted over all
                       connections (default 1)

  -h, --help           show this text and exit

Each event is one line on standard output, with a time stamp, e.g.
  12:01:02.345 sim: PCS listening on 127.0.0.2:502
  12:01:02.345 unlock: password accepted, PC address 198.18.0.1 (19 bytes)
  12:01:02.345 hmi: target 1 received 10000 bytes, sha256 <64 hex digits>
  12:01:02.345 modbus: write register 300 = 1000 ok
The password is never printed. Ctrl-C or SIGTERM stops the simulator (exit 0).
)";
}

}  // namespace sim
