/*
 * Holds the Linux wording of the help and start-up messages and writes them straight to the given
 * stream. The reason for a missing display is worked out from environment variables alone, without
 * trying the display again.
 */
#include "platform/entry/ProgramText.h"

#include <cstdlib>
#include <cstring>

namespace programtext {

// Continues the help's last sentence on the same line, so it starts without a line break and
// brings its own at the end.
const char* const kStartFolder =
    "Started from the desktop menu the tool runs in the home folder; to use the\n"
    "default.ini of another folder, start it there, e.g. cd ~/site && kelvane\n";
const char* const kSessionLogPlace =
    "  XDG_STATE_HOME           where the session log goes: $XDG_STATE_HOME/kelvane/session.log\n"
    "                           (default ~/.local/state/kelvane/session.log)\n";
const char* const kMore = "\nMore in the manual page: man kelvane\n";

std::string NoDisplayLine() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as not set.
  const auto set = [](const char* value) { return value && *value; };
  std::string why;
  // Only the prefix is compared: "wayland-egl" goes on to the display checks, while "eglfs" is
  // itself named as the cause.
  if (set(platform) && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
    why = std::string("Qt's platform ") + platform + " (QT_QPA_PLATFORM) cannot be started";
  else if (!set(display) && !set(wayland))
    why = "no display to open the window on (DISPLAY is not set)";
  else
    why = std::string("the display ") + (set(display) ? display : wayland) + " cannot be opened";
  return "kelvane: " + why + ": start it in a desktop session, or without one under xvfb-run (xvfb-run -a kelvane)";
}

void Say(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

const programwarning::Output kWarningOutput = nullptr;

}  // namespace programtext
