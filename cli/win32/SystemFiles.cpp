#include "cli/SystemFiles.h"

#include "Win32Errno.h"

#include <aclapi.h>
#include <windows.h>

#include <vector>

namespace cli::sysfiles {

namespace {

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring Wide(const QString& path) { return path.toStdWString(); }

// What a new file takes over from the one it replaces; read-only is left out, as a read-only
// file is never replaced (the rename fails) and a read-only new file could not be removed.
constexpr DWORD kTakenOver =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<BYTE> bytes(size);
  if (size == 0 || !::GetTokenInformation(token, part, bytes.data(), size, &size)) bytes.clear();
  return bytes;
}

// Whether the file's owner is the user the program runs as, or the owner it gives its own new
// files (the Administrators group, when elevated). A file system without owners (FAT) makes
// every file the user's.
bool Owned(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return true;
  bool ours = owner == nullptr;
  HANDLE token = nullptr;
  if (!ours && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const std::vector<BYTE> user = TokenPart(token, TokenUser);
    const std::vector<BYTE> own = TokenPart(token, TokenOwner);
    ours = (!user.empty() && ::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
           (!own.empty() && ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(own.data())->Owner));
    ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  return ours;
}

std::optional<FileId> IdOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, info)) return std::nullopt;
  return FileId{info->dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info->nFileIndexHigh) << 32) | info->nFileIndexLow};
}

std::optional<Entry> Look(const QString& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  bool ownerSeen = true;
  HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr, OPEN_EXISTING,
                              flags, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Its owner hidden from us: no file of ours.
    ownerSeen = false;
    file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  Entry entry;
  BY_HANDLE_FILE_INFORMATION info{};
  entry.id = IdOf(file, &info);
  if (entry.id) {
    entry.permissions = info.dwFileAttributes & kTakenOver;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool link = !follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
    entry.kind = link ? Kind::Link : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Regular;
  }
  entry.ours = ownerSeen && Owned(file);
  ::CloseHandle(file);
  return entry;
}

int Open(const std::wstring& path, bool holdName, Handle* handle) {
  // Folders open too (backup semantics), so that they are told apart as on Linux.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (holdName ? 0 : FILE_SHARE_DELETE);
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  *handle = reinterpret_cast<Handle>(file);
  return file == INVALID_HANDLE_VALUE ? win32::LastErrno() : 0;
}

}  // namespace

std::optional<Entry> LookAt(const QString& path) { return Look(path, false); }

std::optional<Entry> Follow(const QString& path) { return Look(path, true); }

std::optional<FileId> StandardOutputFile() {
  BY_HANDLE_FILE_INFORMATION info{};
  return IdOf(::GetStdHandle(STD_OUTPUT_HANDLE), &info);
}

Handle StandardOutput() { return reinterpret_cast<Handle>(::GetStdHandle(STD_OUTPUT_HANDLE)); }

int OpenForReading(const std::string& nativeName, bool holdName, Handle* handle) {
  // A name from the command line is in the system's code page.
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, nativeName.data(), static_cast<int>(nativeName.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, nativeName.data(), static_cast<int>(nativeName.size()), wide.data(), length);
  return Open(wide, holdName, handle);
}

int OpenForReading(const QString& path, bool holdName, Handle* handle) { return Open(Wide(path), holdName, handle); }

int KindOf(Handle handle, Kind* kind) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(Native(handle)) != FILE_TYPE_DISK) {
    *kind = Kind::Other;
    return 0;
  }
  if (!::GetFileInformationByHandle(Native(handle), &info)) return win32::LastErrno();
  *kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Regular;
  return 0;
}

// The file's path as the system knows it now; the handle was opened so that the file can be
// neither renamed nor removed while it is open, so the path keeps naming it.
QString PathOf(Handle handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(Native(handle), path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  QString shown = QString::fromStdWString(path);
  // \\?\C:\x is C:\x; \\?\UNC\server\share is \\server\share.
  if (shown.startsWith(QLatin1String("\\\\?\\UNC\\")))
    shown = QStringLiteral("\\\\") + shown.mid(8);
  else if (shown.startsWith(QLatin1String("\\\\?\\")))
    shown = shown.mid(4);
  return shown;
}

int CreateNew(const QString& path, Handle* handle) {
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  *handle = reinterpret_cast<Handle>(file);
  return file == INVALID_HANDLE_VALUE ? win32::LastErrno() : 0;
}

int SetPermissions(Handle handle, std::uint32_t permissions) {
  if (permissions == 0) return 0;  // zero would mean "leave as it is"
  FILE_BASIC_INFO info{};
  info.FileAttributes = permissions;
  return ::SetFileInformationByHandle(Native(handle), FileBasicInfo, &info, sizeof info) ? 0 : win32::LastErrno();
}

int WriteAll(Handle handle, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(bytes.size() - done, 1 << 30));
    DWORD put = 0;
    if (!::WriteFile(Native(handle), bytes.constData() + done, chunk, &put, nullptr)) return win32::LastErrno();
    done += put;
  }
  return 0;
}

int Sync(Handle handle) { return ::FlushFileBuffers(Native(handle)) ? 0 : win32::LastErrno(); }

int Close(Handle handle) { return ::CloseHandle(Native(handle)) ? 0 : win32::LastErrno(); }

int Rename(const QString& from, const QString& to, bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) ? 0 : win32::LastErrno();
}

void Remove(const QString& path) { ::DeleteFileW(Wide(path).c_str()); }

}  // namespace cli::sysfiles
