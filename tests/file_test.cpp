// CFile, CStdioFile and CFileException on real files in a temporary folder.
#include "platform/StdioFile.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts exact bytes on disk and compares them with what the file classes give back. PathOf and
// Write prepare files in a folder that belongs to one test, because gtest builds a new fixture
// object for each test. ReadAllLines drains a CStdioFile for the line tests, while the others call
// Open, Read, ReadAt, GetIdentity and ChangedSinceOpen directly. Where the outcome depends on
// locks, handles or permissions, helpers call the operating system themselves, so the classes are
// measured against the system and not against each other.
class FileTest : public ::testing::Test {
protected:
  // Only composes the path and creates nothing, so it also serves for names that must not exist
  // yet.
  QString PathOf(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  // Replaces a file of the same name, so a loop can reuse one name. The stream is destroyed on
  // return, which flushes and closes it: the caller can open the file at once.
  QString Write(const char* name, const std::string& bytes) const {
    const QString path = PathOf(name);
    // Without binary mode Windows would turn each LF into CR LF, and the line-end cases would no
    // longer hold the bytes they state.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Removes the folder with its contents when the fixture goes. The file objects are locals of the
  // test bodies, so they are closed before that.
  QTemporaryDir dir_;
};

// Reads up to the first FALSE and also checks the rules at the end: the caller's string is
// emptied, and a further call fails again instead of starting over.
std::vector<QString> ReadAllLines(CStdioFile& file) {
  std::vector<QString> lines;
  // Starts non-empty so that an empty file shows whether ReadString really clears the string.
  QString line = QStringLiteral("stale");
  while (file.ReadString(line)) lines.push_back(line);
  EXPECT_TRUE(line.isEmpty()) << "the string is not emptied at the end of the file";
  EXPECT_FALSE(file.ReadString(line)) << "a line after the end of the file";
  return lines;
}

// Decodes UTF-8. Each text ends at its first NUL, so the case with a NUL inside a line builds its
// QString with an explicit length instead.
std::vector<QString> Lines(std::initializer_list<const char*> texts) {
  std::vector<QString> out;
  for (const char* t : texts) out.push_back(QString::fromUtf8(t));
  return out;
}

TEST_F(FileTest, ReadStringSplitsLinesLikeATextFile) {
  const struct {
    const char* name;
    // A std::string, since one case holds a NUL and gives its length, 4. The literals are split
    // after an escape because a hex escape swallows every hex digit that follows: "\x1A3" would be
    // a single escape.
    std::string bytes;
    // A final LF ends the last line and does not begin another: "300\n1000\n" and "300\n1000" both
    // give two lines, while "\n" alone gives one empty line.
    std::vector<QString> lines;
  } cases[] = {
      {"LF", "300\n1000\n", Lines({"300", "1000"})},
      {"CR LF", "300\r\n1000\r\n", Lines({"300", "1000"})},
      {"mixed", "1\r\n2\n3\r\n", Lines({"1", "2", "3"})},
      {"last line without LF", "300\n1000", Lines({"300", "1000"})},
      {"last line without CR LF", "300\r\n1000", Lines({"300", "1000"})},
      {"empty file", "", {}},
      {"one empty line", "\n", Lines({""})},
      {"blank lines count", "1\n\n2\r\n\r\n", Lines({"1", "", "2", ""})},
      {"0x1A ends the file",
       std::string("1\n2\x1A"
                   "3\n4\n"),
       Lines({"1", "2"})},
      {"0x1A after a line end",
       std::string("1\r\n\x1A"
                   "2\n"),
       Lines({"1"})},
      {"0x1A first",
       std::string("\x1A"
                   "1\n"),
       {}},
      {"lone CR stays", "a\rb\n", Lines({"a\rb"})},
      {"only the CR before the LF goes", "a\r\r\n", Lines({"a\r"})},
      {"CR at the very end stays", "a\r", Lines({"a\r"})},
      {"byte order mark skipped",
       "\xEF\xBB\xBF"
       "300\r\n1000\r\n",
       Lines({"300", "1000"})},
      {"byte order mark kept after the start",
       "1\n\xEF\xBB\xBF"
       "2\n",
       {QStringLiteral("1"), QChar(0xFEFF) + QStringLiteral("2")}},
      {"UTF-8", "Temp\xC3\xA9rature 5\n", Lines({"Temp\xC3\xA9rature 5"})},
      {"not UTF-8: Latin-1", "\xE9t\xE9\n", Lines({"\xC3\xA9t\xC3\xA9"})},
      {"NUL inside a line",
       std::string("1\0"
                   "2\n",
                   4),
       {QString::fromUtf8("1\0"
                          "2",
                          3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the case before was closed by its destructor at the end of the loop body, so the
    // name is free to be written again.
    const QString path = Write("lines.ini", c.bytes);
    CStdioFile file;
    // Opened with the default flags, under which the CR before an LF is dropped and 0x1A ends the
    // file. The next test asks for typeBinary and gets neither.
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(ReadAllLines(file), c.lines);
  }
}

TEST_F(FileTest, BinaryModeKeepsCrAndControlZ) {
  // Split before the c, which is a hex digit and would otherwise become part of the escape.
  const QString path = Write("binary.txt", std::string("a\r\nb\x1A"
                                                       "c\n"));
  CStdioFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::typeBinary));
  EXPECT_EQ(ReadAllLines(file), Lines({"a\r",
                                       "b\x1A"
                                       "c"}));
}

// Lines that end just before, at and after the points where buffered reading refills,
// whatever the size of the buffer: the CR of a CR LF split over two reads still goes.
TEST_F(FileTest, LongLinesAcrossReadBoundaries) {
  // Lengths around each power of two from 1 KiB to 1 MiB. With a 4096-byte buffer, 4094 puts the
  // LF on the last byte, 4095 leaves the CR last and the LF first in the next read, and 4096 puts
  // both in the next read.
  for (int power = 10; power <= 20; ++power) {
    for (int delta : {-2, -1, 0}) {
      // The negative delta wraps when cast to unsigned, and the sum wraps back: 1024 with -2 gives
      // 1022.
      const std::size_t length = (std::size_t{1} << power) + static_cast<std::size_t>(delta);
      SCOPED_TRACE(std::to_string(length) + " bytes");
      const std::string line(length, 'x');
      // The short line in the middle shows that reading resumes right after the LF; the last long
      // one ends with the file and has no line end.
      const QString path = Write("long.ini", line + "\r\n4101\r\n" + line);
      CStdioFile file;
      ASSERT_TRUE(file.Open(path));
      const std::vector<QString> lines = ReadAllLines(file);
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0].size(), static_cast<qsizetype>(length));
      EXPECT_EQ(lines[0], QString::fromStdString(line));
      EXPECT_EQ(lines[1], QStringLiteral("4101"));
      EXPECT_EQ(lines[2], QString::fromStdString(line));
    }
  }
}

// The system's own view of a file, beside CFile's.
#ifdef _WIN32
std::wstring Native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Another program holding the file: a handle that shares nothing.
class HeldElsewhere {
public:
  // Share mode 0 makes the system refuse any other open of the file until this handle is closed.
  explicit HeldElsewhere(const QString& path)
      : m_handle(::CreateFileW(Native(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldElsewhere() {
    if (Held()) ::CloseHandle(m_handle);
  }
  bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
  HANDLE m_handle;
};

// True when a child process would inherit the open file.
bool Inherited(std::intptr_t file) {
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(file), &flags) && (flags & HANDLE_FLAG_INHERIT);
}
#else
// Another program holding the file: an open file description with a lock of its own.
class HeldElsewhere {
public:
  // An flock lock belongs to the open file description, not to the process, so it conflicts with
  // another open in this same process and can stand for another program. LOCK_NB makes a lock
  // already taken a failure instead of a wait.
  explicit HeldElsewhere(const QString& path) : m_fd(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(m_fd);
      // Marks the lock as not obtained, and keeps the destructor from closing a descriptor number
      // that may by then belong to another file.
      m_fd = -1;
    }
  }
  // Closing the only descriptor of this description also releases the lock.
  ~HeldElsewhere() {
    if (Held()) ::close(m_fd);
  }
  bool Held() const { return m_fd >= 0; }

private:
  int m_fd;
};

// A descriptor survives exec unless FD_CLOEXEC is set, so a clear flag means a started program
// would hold the file.
bool Inherited(std::intptr_t file) { return (::fcntl(static_cast<int>(file), F_GETFD) & FD_CLOEXEC) == 0; }

// Drops the power to override file permissions for the code run in a thread of its own, so
// that a permission check applies even to the root user of the test namespace.
void RunWithoutPermissionOverride(const std::function<void()>& body) {
  // Linux keeps capabilities per thread and the raw system call changes the calling thread alone,
  // so the reduced rights end with this thread and the other tests keep theirs.
  std::thread worker([&] {
    // Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two 32-bit words. The two cleared below have
    // numbers under 32, so both are in the first word.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
      // Both must go: CAP_DAC_READ_SEARCH alone would still let root read a file of mode 0.
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      syscall(SYS_capset, &header, data);
    }
    body();
  });
  // The body works on the caller's locals by reference, so the thread must have ended before this
  // returns.
  worker.join();
}
#endif

// Each failure is provoked twice, through Open, which returns FALSE and fills the error passed in,
// and through the CFile constructor, which throws. Both must give the same cause and message.
TEST_F(FileTest, OpenFailuresNameTheFileAndTheCause) {
  const QString missing = PathOf("missing.ini");
  const QString folder = PathOf("folder");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString plain = Write("plain.ini", "1\n");
  // A regular file stands where a folder is needed, which must be told as a bad path and not as a
  // missing file.
  const QString throughFile = plain + QStringLiteral("/x.ini");
  const QString locked = Write("locked.ini", "1\n");
  // Lives until the end of the test, so the lock is still held when the "in use" case runs.
  const HeldElsewhere holder(locked);
  ASSERT_TRUE(holder.Held());

  struct Case {
    const char* name;
    QString path;
    int cause;
    QString message;
    // Set where the case relies on permission bits, which root would pass regardless.
    bool withoutOverride;
  };
  std::vector<Case> cases = {
      {"missing", missing, CFileException::fileNotFound, missing + " was not found.", false},
      {"unnamed", QString(), CFileException::fileNotFound, "An unnamed file was not found.", false},
      {"folder", folder, CFileException::accessDenied, folder + " is a folder, not a file.", false},
      {"path through a file", throughFile, CFileException::badPath,
       throughFile + " could not be opened: its path is not valid.", false},
      {"in use", locked, CFileException::sharingViolation, locked + " is in use by another program.", false},
  };
#ifndef _WIN32
  // (On Windows a file's rights are its access list, which Wine does not keep: Linux's case.)
  const QString secret = Write("secret.ini", "1\n");
  // Mode 0 does not hinder the cleanup: deleting a file needs rights on its folder, not on the
  // file.
  ASSERT_EQ(::chmod(secret.toUtf8().constData(), 0), 0);
  cases.push_back(
      {"no read permission", secret, CFileException::accessDenied, "Access to " + secret + " was denied.", true});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A lambda, so that the same checks can run here or in the worker thread. A failed ASSERT_TRUE
    // leaves just the lambda, and the loop goes on with the next case.
    const auto attempt = [&] {
      CStdioFile file;
      CFileException error;
      EXPECT_FALSE(file.Open(c.path, CFile::modeRead, &error));
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(error.m_cause, c.cause);
      EXPECT_EQ(error.m_strFileName, c.path);
      EXPECT_EQ(error.GetErrorMessage(), c.message);

      std::unique_ptr<CFileException> thrown;
      try {
        CFile raw(c.path, CFile::modeRead | CFile::typeBinary);
      } catch (CFileException* e) {
        // The exception arrives as a pointer that the catcher must delete; the unique_ptr takes
        // that over. If nothing is thrown it stays empty and the assertion below fails.
        thrown.reset(e);
      }
      ASSERT_TRUE(thrown);
      EXPECT_EQ(thrown->m_cause, c.cause);
      EXPECT_EQ(thrown->GetErrorMessage(), c.message);
    };
#ifndef _WIN32
    if (c.withoutOverride) {
      RunWithoutPermissionOverride(attempt);
      continue;
    }
#endif
    attempt();
  }
}

TEST_F(FileTest, SharingFollowsTheShareFlags) {
  const QString path = Write("shared.ini", "1\n");
  using Flags = UINT;
  // Windows checks each handle's share mode against the other's access both ways: a handle
  // that shares nothing keeps out every other, whichever came first.
  const struct {
    const char* name;
    // The order matters on Linux. The results there are those of advisory locks: exclusive for no
    // flag, shareExclusive and shareDenyRead, shared for shareDenyWrite, and none for
    // shareDenyNone, which therefore opens beside an exclusive holder.
    Flags first, second;
    bool secondOpens;
    bool secondOpensOnWindows;
  } cases[] = {
      {"no flags twice", CFile::modeRead, CFile::modeRead, false, false},
      {"exclusive, then share nothing asked", CFile::shareExclusive, CFile::shareDenyNone, true, false},
      {"deny none, then exclusive", CFile::shareDenyNone, CFile::modeRead, true, false},
      {"deny write twice", CFile::shareDenyWrite, CFile::shareDenyWrite, true, true},
      {"deny write, then exclusive", CFile::shareDenyWrite, CFile::shareExclusive, false, false},
      {"deny read, then deny write", CFile::shareDenyRead, CFile::shareDenyWrite, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    const bool secondOpens = c.secondOpensOnWindows;
#else
    const bool secondOpens = c.secondOpens;
#endif
    {
      CStdioFile first;
      ASSERT_TRUE(first.Open(path, c.first));
      CStdioFile second;
      CFileException error;
      EXPECT_EQ(second.Open(path, c.second, &error), secondOpens ? TRUE : FALSE);
      if (!secondOpens) {
        EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
      }
    }
    // Both closed by their destructors: the file can be had again.
    CStdioFile again;
    EXPECT_TRUE(again.Open(path));
    again.Close();
    EXPECT_FALSE(again.IsOpen());
  }
}

TEST_F(FileTest, ReadGivesChunksUpToTheEnd) {
  std::string bytes(10000, '\0');
  // The factor 7 is odd, so the pattern 3, 10, 17 and so on passes through all 256 byte values.
  // CR, LF, 0x1A and NUL are thus among the bytes that must come through unchanged.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const QString path = Write("firmware.bin", bytes);

  // A local subclass can reach the native handle in m_file, which the system check needs.
  struct Probe : CFile {
    using CFile::CFile;
    std::intptr_t native() const { return m_file; }
  };
  Probe file(path, CFile::modeRead | CFile::typeBinary);
  EXPECT_FALSE(Inherited(file.native())) << "a child process would hold the file";
  EXPECT_EQ(file.GetLength(), 10000u);
  char chunk[4096];
  std::string got;
  std::vector<UINT> sizes;
  for (;;) {
    const UINT n = file.Read(chunk, sizeof chunk);
    // Recorded before the loop ends, so the closing 0 is part of the expected list: 4096 + 4096 +
    // 1808 = 10000, then 0 for the end.
    sizes.push_back(n);
    got.append(chunk, n);
    if (n == 0) break;
  }
  EXPECT_EQ(sizes, (std::vector<UINT>{4096, 4096, 1808, 0}));
  EXPECT_EQ(got, bytes);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

// A read at an offset gives the bytes there and leaves the next plain read where it was (on
// Windows such a read moves the file pointer unless it is put back).
TEST_F(FileTest, ReadAtLeavesTheNextReadWhereItWas) {
  std::string bytes(10000, '\0');
  // Makes a read from the wrong place visible: offsets 10, 100 and 5000 hold the byte values 131,
  // 21 and 233.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  CFile file(Write("image.bin", bytes), CFile::modeRead | CFile::typeBinary);
  char head[100];
  // Moves the read position to 100, where the plain read after the cases must go on.
  ASSERT_EQ(file.Read(head, sizeof head), 100u);
  struct Case {
    const char* what;
    std::uint64_t offset;
    UINT count;
    // The count is cut at the end of the file: 16 bytes asked at 9990 of 10000 give 10, and an
    // offset at or past the end gives 0 rather than an error.
    UINT expected;
  };
  const Case cases[] = {
      {"inside", 5000, 16, 16},     {"before the read position", 10, 16, 16}, {"across the end", 9990, 16, 10},
      {"at the end", 10000, 16, 0}, {"past the end", 20000, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char at[16] = {};
    ASSERT_EQ(file.ReadAt(c.offset, at, c.count), c.expected);
    // substr throws for a start beyond the string, so 20000 is brought down to 10000, where it
    // gives an empty string.
    EXPECT_EQ(std::string(at, c.expected), bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.expected));
  }
  char next[10];
  ASSERT_EQ(file.Read(next, sizeof next), 10u);
  EXPECT_EQ(std::string(next, sizeof next), bytes.substr(100, 10));
}

// A file is told by what the system keeps for it (device and inode; volume serial number and
// file index on Windows), not by its name or its bytes.
TEST_F(FileTest, IdentityTellsFilesApartWhateverTheirNames) {
  // Both files get the same bytes and so the same length; neither can be what tells them apart.
  const QString first = Write("first.bin", "same bytes");
  const QString second = Write("second.bin", "same bytes");
  // shareDenyNone lets the file be opened several times at once, and on Windows lets it be renamed
  // while this handle is open.
  CFile a(first, CFile::modeRead | CFile::shareDenyNone);
  CFile again(first, CFile::modeRead | CFile::shareDenyNone);
  CFile b(second, CFile::modeRead | CFile::shareDenyNone);
  const std::optional<CFile::Identity> idA = a.GetIdentity();
  // Stops here if there is no identity, since two empty optionals compare equal and the checks
  // below would prove nothing.
  ASSERT_TRUE(idA);
  EXPECT_EQ(again.GetIdentity(), idA) << "the same file opened twice";
  EXPECT_NE(b.GetIdentity(), idA) << "another file with the same bytes";
  again.Close();
  EXPECT_EQ(again.GetIdentity(), std::nullopt) << "a closed file";
  const QString renamed = PathOf("renamed.bin");
  ASSERT_TRUE(QFile::rename(first, renamed));
  CFile moved(renamed, CFile::modeRead | CFile::shareDenyNone);
  EXPECT_EQ(moved.GetIdentity(), idA) << "the same file under a new name";

  const QString linked = PathOf("linked.bin"), copied = PathOf("copied.bin");
  std::error_code error;
  // The overload with an error code leaves a failure to the assertion below instead of throwing.
  // The UTF-16 path is converted to the system's own encoding on either platform.
  std::filesystem::create_hard_link(renamed.toStdU16String(), linked.toStdU16String(), error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(QFile::copy(renamed, copied));
  // The temporary CFile lives until the end of the statement, so the identity is read while the
  // file is open.
  EXPECT_EQ(CFile(linked, CFile::modeRead | CFile::shareDenyNone).GetIdentity(), idA) << "a second name of the file";
  EXPECT_NE(CFile(copied, CFile::modeRead | CFile::shareDenyNone).GetIdentity(), idA) << "a copy";
}

#ifdef _WIN32
// On Windows the share mode is kept by the system for every handle, not only for CFile's:
// a file opened deny-write cannot be opened for writing by any program, nor renamed; opened
// deny-none, it can be both.
TEST_F(FileTest, ShareModeHoldsAgainstEveryOtherHandle) {
  const QString path = Write("held.bin", "firmware");
  const struct {
    const char* name;
    UINT flags;
    bool othersWrite;
  } cases[] = {
      {"deny write", CFile::shareDenyWrite, false},
      {"deny none", CFile::shareDenyNone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFile file(path, CFile::modeRead | c.flags);
    // The writer itself shares everything, so a refusal can come only from the share mode that
    // CFile asked for.
    const HANDLE writer =
        ::CreateFileW(Native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    // Fetched at once, because any later system call may overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    EXPECT_EQ(writer != INVALID_HANDLE_VALUE, c.othersWrite);
    if (writer != INVALID_HANDLE_VALUE) {
      ::CloseHandle(writer);
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    const QString moved = PathOf("moved.bin");
    const bool renamed = ::MoveFileExW(Native(path).c_str(), Native(moved).c_str(), 0);
    EXPECT_EQ(renamed, c.othersWrite);
    if (renamed) {
      // Puts the name back for the next case, which opens the same path.
      ASSERT_TRUE(::MoveFileExW(Native(moved).c_str(), Native(path).c_str(), 0));
    }
  }
}
#endif

// A file that grew, or was written to, since it was opened is told; reading it changes nothing.
TEST_F(FileTest, ChangedSinceOpenSeesAWriteAndNotARead) {
  const QString path = Write("image.bin", std::string(5000, 'x'));
  // Denying nothing lets the append below open the file on Windows as well.
  CFile file(path, CFile::modeRead | CFile::shareDenyNone);
  char bytes[100];
  ASSERT_EQ(file.Read(bytes, sizeof bytes), 100u);
  ASSERT_EQ(file.ReadAt(4000, bytes, sizeof bytes), 100u);
  EXPECT_FALSE(file.ChangedSinceOpen());
  // The temporary stream is flushed and closed at the end of this statement, so the file has grown
  // from 5000 to 5004 bytes before the next check.
  std::ofstream(path.toStdString(), std::ios::binary | std::ios::app) << "more";
  EXPECT_TRUE(file.ChangedSinceOpen());
  file.Close();
  EXPECT_TRUE(file.ChangedSinceOpen()) << "a closed file cannot be vouched for";
}

TEST_F(FileTest, StdioReadContinuesAfterTheLinesRead) {
  // ReadString may have fetched bytes beyond the LF into a buffer; a plain Read must still hand
  // those out first and lose none.
  const QString path = Write("mixed.txt", "line\nrest of it");
  CStdioFile file;
  ASSERT_TRUE(file.Open(path));
  QString line;
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line, QStringLiteral("line"));
  // Zeroed, so that the 10 bytes read are followed by a terminator for the string comparison.
  char bytes[32] = {};
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 10u);
  EXPECT_STREQ(bytes, "rest of it");
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 0u);
}

#ifndef _WIN32
// A file whose reading fails (the process's own memory, read from address 0) raises the
// file error naming the file, from Read and from ReadString alike. (Windows has no such file
// at hand; its read errors take the same road through ThrowSystemError.)
TEST(FileReadError, RaisesAFileExceptionNamingTheFile) {
  // This file opens normally, so the error comes from the read and not from the open.
  const QString path = QStringLiteral("/proc/self/mem");
  // The callable opens and reads within one call, so the file object is destroyed as the exception
  // leaves it.
  const auto expectError = [&](const std::function<void()>& read) {
    std::unique_ptr<CFileException> thrown;
    try {
      read();
    } catch (CFileException* e) {
      thrown.reset(e);
    }
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->m_cause, CFileException::hardIO);
    EXPECT_EQ(thrown->GetErrorMessage(), "A hardware error occurred while reading " + path + ".");
  };
  expectError([&] {
    CFile file(path, CFile::modeRead | CFile::typeBinary);
    char bytes[16];
    file.Read(bytes, sizeof bytes);
  });
  expectError([&] {
    CStdioFile file(path, CFile::modeRead);
    QString line;
    file.ReadString(line);
  });
}
#endif

// Builds the exceptions directly, without touching a file. An empty name is worded to fit its
// place: "An unnamed file" at the start of a sentence, "an unnamed file" within one.
TEST(FileExceptionText, UnnamedFilesAreSaidToBeUnnamed) {
  const struct {
    int cause;
    const char* named;
    const char* unnamed;
  } cases[] = {
      {CFileException::accessDenied, "Access to /data/fw.bin was denied.", "Access to an unnamed file was denied."},
      {CFileException::sharingViolation, "/data/fw.bin is in use by another program.",
       "An unnamed file is in use by another program."},
      {CFileException::genericException, "An unexpected error occurred while accessing /data/fw.bin.",
       "An unexpected error occurred while accessing an unnamed file."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFileException(c.cause, -1, QStringLiteral("/data/fw.bin")).GetErrorMessage(),
              QString::fromUtf8(c.named));
    EXPECT_EQ(CFileException(c.cause, -1, QString()).GetErrorMessage(), QString::fromUtf8(c.unnamed));
  }
}

}  // namespace
