#include "support/ChildProcess.h"
#include "support/TestSockets.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <mutex>

namespace kelvane::test {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD size =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = size ? std::string(text, size) : "error " + std::to_string(error);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// A program path as the build names it. Under Wine the build's paths are Unix paths, which
// Wine's own function turns into the drive path a Windows program can start.
std::wstring ProgramPath(const std::string& program) {
  using ToDos = WCHAR*(CDECL*)(const char*);
  if (!program.empty() && program.front() == '/' && RunningUnderWine()) {
    const auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (WCHAR* dos = toDos ? toDos(program.c_str()) : nullptr) {
      std::wstring path(dos);
      ::HeapFree(::GetProcessHeap(), 0, dos);
      return path;
    }
  }
  return Wide(program);
}

// One argument of a command line, quoted so that the C runtime's parser gives it back as it
// is: backslashes count only before a quote.
void AppendArgument(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) line->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(2 * backslashes, L'\\');
  line->push_back(L'"');
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring NameOf(const std::wstring& entry) {
  // A name may start with '=' (the per-drive folders "=C:=C:\..."): its '=' is searched after it.
  return entry.substr(0, entry.find(L'=', 1));
}

// This process's environment with the overrides, as CreateProcessW takes it: sorted by name
// without regard to case, each entry ended by a zero, and a zero after the last.
std::wstring EnvironmentBlock(const ChildProcess::Environment& env) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = own; *e; e += wcslen(e) + 1) {
      const std::wstring entry(e);
      const std::wstring name = NameOf(entry);
      if (std::none_of(env.begin(), env.end(), [&](const auto& o) { return SameName(Wide(o.first), name); }))
        entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : env)
    if (value) entries.push_back(Wide(name) + L"=" + Wide(*value));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring na = NameOf(a), nb = NameOf(b);
    return ::CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(), static_cast<int>(nb.size()),
                                  TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) block.append(e).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A console event reaches the processes that share the sender's console. A test program that
// was started without one (a service) makes one, once, for the children to share; its own
// standard handles stay where they were. (Not under Wine, which delivers no event to a child
// anyway, and whose new console needs a window.)
void EnsureConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (RunningUnderWine() || ::GetConsoleWindow() || ::GetConsoleCP() != 0) return;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), out = ::GetStdHandle(STD_OUTPUT_HANDLE),
                 err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!::AllocConsole()) return;
    ::SetStdHandle(STD_INPUT_HANDLE, in);
    ::SetStdHandle(STD_OUTPUT_HANDLE, out);
    ::SetStdHandle(STD_ERROR_HANDLE, err);
  });
}

// Handles that a start makes inheritable are inherited by every child started meanwhile: the
// starts are taken one at a time, so that no child holds another's pipe open.
std::mutex startMutex;

}  // namespace

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;  // the read end of the child's standard output and error
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env)
    : state_(std::make_unique<State>()) {
  const std::wstring path = ProgramPath(program);
  std::wstring line;
  AppendArgument(&line, path);
  for (const auto& a : args) AppendArgument(&line, Wide(a));
  std::wstring block = EnvironmentBlock(env);
  EnsureConsole();

  std::lock_guard lock(startMutex);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    startError_ = "cannot make a pipe: " + SystemMessage(::GetLastError());
    return;
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  // A group of its own, so that a console event can be sent to the child alone.
  const BOOL started = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                                        &startup, &state_->process);
  const DWORD error = ::GetLastError();
  ::CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  if (!started) {
    ::CloseHandle(readEnd);
    state_->process = {};
    startError_ = SystemMessage(error);
    return;
  }
  ::CloseHandle(state_->process.hThread);
  state_->process.hThread = nullptr;
  state_->output = readEnd;
}

ChildProcess::~ChildProcess() {
  if (state_->process.hProcess && !exitCode_) {
    ::TerminateProcess(state_->process.hProcess, kKilledExitCode);
    ExitCode(true);
  }
  if (state_->process.hProcess) ::CloseHandle(state_->process.hProcess);
  if (state_->output) ::CloseHandle(state_->output);
}

bool ChildProcess::Started() const { return state_->process.hProcess != nullptr; }

long ChildProcess::Id() const { return static_cast<long>(state_->process.dwProcessId); }

size_t ChildProcess::ReadOutput(char* buffer, size_t size) {
  DWORD n = 0;
  do {
    if (!::ReadFile(state_->output, buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 20)), &n, nullptr))
      return 0;      // ERROR_BROKEN_PIPE: every writer is gone
  } while (n == 0);  // a write of no bytes
  return n;
}

std::optional<int> ChildProcess::ExitCode(bool wait) {
  if (exitCode_ || !state_->process.hProcess) return exitCode_;
  if (::WaitForSingleObject(state_->process.hProcess, wait ? INFINITE : 0) != WAIT_OBJECT_0) return exitCode_;
  DWORD code = 0;
  if (::GetExitCodeProcess(state_->process.hProcess, &code)) exitCode_ = static_cast<int>(code);
  return exitCode_;
}

bool ChildProcess::Send(StopKind kind) {
  if (!state_->process.hProcess || exitCode_) return false;
  if (kind == StopKind::Kill) return ::TerminateProcess(state_->process.hProcess, kKilledExitCode);
  return CanInterrupt() && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->process.dwProcessId);
}

bool ChildProcess::CanInterrupt() { return !RunningUnderWine(); }

long ChildProcess::ResidentKiB() const {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!state_->process.hProcess || !::GetProcessMemoryInfo(state_->process.hProcess, &counters, sizeof counters))
    return -1;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

}  // namespace kelvane::test
