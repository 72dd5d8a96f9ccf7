// The session log's file on Windows: under %LOCALAPPDATA%\Kelvane, locked with LockFileEx on a
// lock file beside it, opened with FILE_FLAG_OPEN_REPARSE_POINT so that a link is seen, not
// followed.
#include "platform/SessionLogFile.h"
#include "platform/SessionLog.h"

#include "platform/Types.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <memory>
#include <utility>

namespace sessionlog {

namespace {

LPCWSTR Wide(const QString& text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

// The system's words for a GetLastError number.
QString SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  QString words = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                             : QStringLiteral("error %1").arg(error);
  ::LocalFree(text);
  return words;
}

AppendFailure Failed(const char* what, DWORD error) { return {what, error != 0 ? SystemText(error) : QString()}; }

struct HandleCloser {
  void operator()(void* handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Held(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Why a thing with these attributes is not taken for the log; nullptr when it is a file.
const char* Refusal(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  return nullptr;
}

// The log file, for appending. Never through a symbolic link or junction (a reparse point is
// opened as itself and refused), and never a folder or device.
Handle OpenLog(const QString& path, const char*& refused) {
  refused = nullptr;
  const QString native = QDir::toNativeSeparators(path);
  Handle log = Held(::CreateFileW(Wide(native), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!log) {
    // A folder is not opened this way at all (access is denied): say what stands there instead.
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(Wide(native));
    if (attributes != INVALID_FILE_ATTRIBUTES) refused = Refusal(attributes);
    ::SetLastError(error);
    return log;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(log.get(), &info)) return Handle();
  refused = Refusal(info.dwFileAttributes);
  if (!refused && ::GetFileType(log.get()) != FILE_TYPE_DISK) refused = "it is not a regular file";
  return refused ? Handle() : std::move(log);
}

bool WriteAll(HANDLE log, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!::WriteFile(log, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

// %LOCALAPPDATA%, the user's own folder for data that stays on this machine.
QString Path() {
  const QString local = QString::fromLocal8Bit(std::getenv("LOCALAPPDATA"));
  const QString folder = !local.isEmpty() ? local : QDir::homePath() + QStringLiteral("/AppData/Local");
  return QDir::fromNativeSeparators(folder) + QStringLiteral("/Kelvane/session.log");
}

std::optional<AppendFailure> AppendLine(const QString& path, const std::string& line) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return Failed("its folder cannot be created", 0);
  // The folder lies in the user's own profile, which the system keeps from other users.
  const Handle lockFile =
      Held(::CreateFileW(Wide(QDir::toNativeSeparators(path + QStringLiteral(".lock"))), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!lockFile) return Failed("its lock file cannot be opened", ::GetLastError());
  OVERLAPPED whole{};
  // Held for the few system calls below; the lock goes with the handle.
  if (!::LockFileEx(lockFile.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
    return Failed("its lock file cannot be locked", ::GetLastError());

  const char* refused = nullptr;
  Handle log = OpenLog(path, refused);
  if (!log) return refused ? Failed(refused, 0) : Failed("it cannot be opened", ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(log.get(), &size)) return Failed("it cannot be read", ::GetLastError());
  if (size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) + line.size() > kSizeLimit) {
    log.reset();
    if (!::MoveFileExW(Wide(QDir::toNativeSeparators(path)),
                       Wide(QDir::toNativeSeparators(path + QStringLiteral(".1"))), MOVEFILE_REPLACE_EXISTING))
      return Failed("it cannot be rotated", ::GetLastError());
    log = OpenLog(path, refused);
    if (!log) return refused ? Failed(refused, 0) : Failed("it cannot be opened", ::GetLastError());
    size.QuadPart = 0;
  }
  // Others append only under the lock: the end found now is where the line goes.
  if (!::SetFilePointerEx(log.get(), size, nullptr, FILE_BEGIN)) return Failed("it cannot be read", ::GetLastError());
  if (WriteAll(log.get(), line)) return std::nullopt;
  const DWORD error = ::GetLastError();
  // A part of the line (a full disk) must not stay: the next line would be glued onto it.
  ::SetFilePointerEx(log.get(), size, nullptr, FILE_BEGIN);
  ::SetEndOfFile(log.get());
  return Failed("it cannot be appended to", error);
}

}  // namespace sessionlog
