#pragma once
// The parts of kelvane-cli's command line that several commands share, and the parser's
// refusals told in the program's own words.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The PCS of a command and how they are reached besides their addresses.
struct PcsOptions {
  std::vector<std::string> addresses;  // dotted IPv4, in command-line order
  int port = 502;                      // TCP port of every connection to a PCS
  int unit = 1;                        // Modbus unit id of every request (a PCS behind a gateway)
};

// --pcs (dotted IPv4, one or more, required, described as `what`), --port and, for the
// commands that send Modbus requests (`modbus`), --unit.
void AddPcsOptions(CLI::App* command, PcsOptions& options, const std::string& what, bool modbus);

// An option that takes one dotted IPv4 address, by the same rule as --pcs.
CLI::Option* AddAddressOption(CLI::App* command, const std::string& name, std::string& value,
                              const std::string& description);

// Tells the person what was wrong with the command line, each line on standard error
// prefixed "kelvane-cli: " and escaped for the terminal: an unknown command or option is
// named with the nearest valid one. --help and --version are answered. The exit status (2,
// or 0 for --help and --version).
int ReportParseError(CLI::App& app, const CLI::ParseError& error, int argc, char** argv);

}  // namespace cli
