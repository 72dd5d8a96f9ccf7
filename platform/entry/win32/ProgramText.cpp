#include "platform/entry/ProgramText.h"

#include <windows.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <mutex>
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

// Guards the console below and the streams (a warning may come from any thread).
std::mutex g_mutex;

// Writes `bytes` to the standard stream when the parent gave one (a redirection), else to the
// console of the command prompt the program was started from, which the prompt shares while it
// waits for the next command (the text comes after the prompt's line). False when neither is
// there. The console is attached once and each stream pointed at it once, so that a second
// text finds it too.
bool ToStreamOrConsole(std::FILE* stream, const std::string& bytes) {
  const std::lock_guard lock(g_mutex);
  const bool error = stream == stderr;
  static bool onConsole[2] = {false, false};
  bool& pointed = onConsole[error ? 1 : 0];
  if (!pointed && Given(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
    std::fputs(bytes.c_str(), stream);
    std::fflush(stream);
    return true;
  }
  static const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!attached) return false;
  if (!pointed) pointed = std::freopen("CONOUT$", "w", stream) != nullptr;
  if (!pointed) return false;
  std::fputs(("\n" + bytes).c_str(), stream);
  std::fflush(stream);
  return true;
}

// A box of its own, in front of the dialog when it is open (started from the desktop).
void Box(const std::wstring& text, UINT icon) {
  ::MessageBoxW(::GetActiveWindow(), text.c_str(), L"Kelvane", MB_OK | icon | MB_SETFOREGROUND);
}

void Warn(const QString& line, programwarning::ToldAgain again) {
  if (ToStreamOrConsole(stderr, line.toLocal8Bit().toStdString())) return;
  if (again == programwarning::ToldAgain::No) Box(line.trimmed().toStdWString(), MB_ICONWARNING);
}

}  // namespace

const programwarning::Output kWarningOutput = Warn;

void Say(std::FILE* stream, const std::string& text) {
  if (ToStreamOrConsole(stream, text)) return;
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  Box(wide, stream == stderr ? MB_ICONERROR : MB_ICONINFORMATION);
}

}  // namespace programtext
