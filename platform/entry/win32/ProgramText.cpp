#include "platform/entry/ProgramText.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace programtext {

const char* const kStartFolder =
    "To use the default.ini of a folder, start the tool there from the Kelvane command\n"
    "prompt, e.g. cd /d D:\\site && kelvane\n";
const char* const kSessionLogPlace =
    "  LOCALAPPDATA             where the session log goes: %LOCALAPPDATA%\\Kelvane\\session.log\n";
const char* const kMore =
    "\nThe tool has no console window: its trace (KELVANE_TRACE=1) reaches standard error only\n"
    "when that is redirected, e.g. kelvane 2> trace.txt\n";

std::string NoDisplayLine() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "windows", 7) != 0)
    return std::string("kelvane: Qt's platform ") + platform +
           " (QT_QPA_PLATFORM) cannot be started: leave QT_QPA_PLATFORM unset";
  return "kelvane: Qt's windows platform cannot be started (platforms\\qwindows.dll beside kelvane.exe): install "
         "Kelvane again";
}

namespace {

// A standard stream that the parent gave the program: a file, a pipe or a console.
bool Given(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void Say(std::FILE* stream, const std::string& text) {
  const bool error = stream == stderr;
  if (Given(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    return;
  }
  // Started from a command prompt: its console, which the prompt shares while it waits for the
  // next command (the text comes after the prompt's line).
  if (::AttachConsole(ATTACH_PARENT_PROCESS) && std::freopen("CONOUT$", "w", stream)) {
    std::fputs(("\n" + text).c_str(), stream);
    std::fflush(stream);
    return;
  }
  // Started from the desktop.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  ::MessageBoxW(nullptr, wide.c_str(), L"Kelvane", MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace programtext
