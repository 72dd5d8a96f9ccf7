// kelvane-sim: PCS and their HMI panels on this machine, for the TMV5-45h firmware update tool.
#include "Help.h"
#include "Options.h"
#include "Simulator.h"
#include "System.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KELVANE_VERSION
#define KELVANE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> arguments = sim::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  // The pointers lead into the strings of `arguments`, which must stay unchanged while they are in
  // use. Unlike argv, the list has no closing null pointer, so the count passed along is its only
  // bound.
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  std::vector<sim::Options> pcs;
  std::string error;
  switch (sim::ParseOptions(static_cast<int>(pointers.size()), pointers.data(), &pcs, &error)) {
    case sim::ParseOutcome::Help: std::fputs(sim::HelpText().c_str(), stdout); return 0;
    case sim::ParseOutcome::Version: std::fputs("kelvane-sim " KELVANE_VERSION "\n", stdout); return 0;
    case sim::ParseOutcome::Error: std::fprintf(stderr, "kelvane-sim: %s\n", error.c_str()); return 2;
    case sim::ParseOutcome::Run: break;
  }
  // Read after the switch, so that help and version work without a password. getenv gives null for
  // an unset variable, and the message below tells that apart from a malformed value.
  const char* password = std::getenv("KELVANE_UNLOCK_PASSWORD");
  if (!sim::IsValidPassword(password)) {
    std::fprintf(stderr,
                 "kelvane-sim: KELVANE_UNLOCK_PASSWORD %s; it must be three capital letters "
                 "followed by six digits\n",
                 password ? "is malformed" : "is not set");
    // Exit code 2 stands for bad options or a bad password, 1 for a failure of the sockets or of
    // listening.
    return 2;
  }
  if (!sim::StartSockets(&error)) {
    std::fprintf(stderr, "kelvane-sim: %s\n", error.c_str());
    return 1;
  }
  sim::Simulator simulator(pcs, password);
  if (!simulator.Listen(&error)) {
    std::fprintf(stderr, "kelvane-sim: %s\n", error.c_str());
    return 1;
  }
  simulator.Run();
  return 0;
}
