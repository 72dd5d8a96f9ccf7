#pragma once
// Where Kelvane's programs keep the session log below the state folder that a test gives them:
// kelvane/ in $XDG_STATE_HOME on Linux, Kelvane\ in %LOCALAPPDATA% on Windows.

namespace kelvane::test {

#ifdef _WIN32
inline constexpr const char* kStateVariable = "LOCALAPPDATA";
inline constexpr const char* kSessionLogInState = "Kelvane/session.log";
#else
inline constexpr const char* kStateVariable = "XDG_STATE_HOME";
inline constexpr const char* kSessionLogInState = "kelvane/session.log";
#endif

}  // namespace kelvane::test
