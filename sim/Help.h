#pragma once
#include <string>

namespace sim {

// The text printed by --help.
std::string HelpText();

}  // namespace sim
