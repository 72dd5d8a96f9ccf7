// The session log: where it is, its switch, its size limit, what may stand at its place, other
// programs writing it at once, and the lines that a firmware update and batches on the real
// dialog leave in it. One program for both systems; the few cases that need what only Linux
// has say so where they are left out.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/SessionLog.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/QtPrinting.h"
#include "support/SessionLogPlace.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"
#include "update/UnlockPassword.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

constexpr const char* kPassword = "KLV204817";

// Sets an environment variable (or removes it, for nullopt) for the life of the object.
class EnvironmentSetting {
public:
  EnvironmentSetting(const char* name, std::optional<QString> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = QString::fromLocal8Bit(old);
    Set(value);
  }
  ~EnvironmentSetting() { Set(m_old); }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
  void Set(const std::optional<QString>& value) {
    if (value) {
      qputenv(m_name, value->toLocal8Bit());
    } else {
      qunsetenv(m_name);
    }
    sessionlog::test_hooks::ReadEnvironmentAgain();
  }
  const char* m_name;
  std::optional<QString> m_old;
};

// A symbolic link at `link` to `target` (QFile::link makes a shortcut on Windows, not a link).
// False when none was made; Wine 8 says it made one and makes nothing, hence the look after it.
bool MakeSymbolicLink(const QString& target, const QString& link) {
#ifdef _WIN32
  const auto wide = [](const QString& path) { return reinterpret_cast<LPCWSTR>(path.utf16()); };
  const QString linkPath = QDir::toNativeSeparators(link);
  ::CreateSymbolicLinkW(wide(linkPath), wide(QDir::toNativeSeparators(target)),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesW(wide(linkPath));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  return QFile::link(target, link);
#endif
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The events of the log, without their time stamps and program names; every line must have
// both.
QStringList Events(const QString& path) {
  static const QRegularExpression line(
      QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} kelvane\[\d+\]: (.*)$)"));
  QStringList events;
  for (const QString& text : QString::fromUtf8(ReadAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = line.match(text);
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    events << (match.hasMatch() ? match.captured(1) : text);
  }
  return events;
}

// The log's place in a state folder.
QString LogPathIn(const QString& state) {
  return state + QLatin1Char('/') + QLatin1String(kelvane::test::kSessionLogInState);
}

// Each test has a state folder of its own, named by the variable of either system.
class SessionLog : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_state.isValid()); }
  QString LogPath() const { return LogPathIn(m_state.path()); }
  QString LogFolder() const { return QFileInfo(LogPath()).path(); }

  QTemporaryDir m_state;
  EnvironmentSetting m_stateHome{"XDG_STATE_HOME", m_state.path()};
  EnvironmentSetting m_localAppData{"LOCALAPPDATA", m_state.path()};
  EnvironmentSetting m_switch{sessionlog::kSwitchVariable, std::nullopt};
};

#ifndef _WIN32  // Linux only: Windows keeps the log under %LOCALAPPDATA% (the test after this one)
TEST_F(SessionLog, PathFollowsXdgStateHomeAndFallsBackToTheHomeFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const EnvironmentSetting homeSetting("HOME", home.path());
  const QString homeLog = home.path() + "/.local/state/kelvane/session.log";
  struct Case {
    const char* what;
    std::optional<QString> stateHome;
    QString expected;
  };
  const Case cases[] = {
      {"absolute", m_state.path(), LogPath()},
      {"unset", std::nullopt, homeLog},
      {"empty", QString(), homeLog},
      {"relative (to be ignored)", QStringLiteral("relative/state"), homeLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvironmentSetting stateHome("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(sessionlog::Path(), c.expected);
    QFile::remove(c.expected);
    sessionlog::Write(QStringLiteral("probe"));  // makes the missing folders
    EXPECT_EQ(Events(c.expected), QStringList{"probe"});
  }
}

#endif

#ifdef _WIN32  // Windows only: the log's place there
TEST_F(SessionLog, OnWindowsTheLogLiesUnderLocalAppDataWhateverXdgStateHomeSays) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const EnvironmentSetting stateHome("XDG_STATE_HOME", elsewhere.path());
  const EnvironmentSetting local("LOCALAPPDATA", QDir::toNativeSeparators(m_state.path()));
  EXPECT_EQ(sessionlog::Path(), LogPath());
  sessionlog::Write(QStringLiteral("probe"));
  EXPECT_EQ(Events(LogPath()), QStringList{"probe"});
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}
#endif

TEST_F(SessionLog, OffSwitchInTheEnvironmentOrBySetEnabled) {
  struct Case {
    std::optional<QString> value;
    bool written;
  };
  const Case cases[] = {
      {std::nullopt, true},           {QStringLiteral("on"), true},   {QStringLiteral("1"), true},
      {QStringLiteral("off"), false}, {QStringLiteral("OFF"), false}, {QStringLiteral("0"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
    QFile::remove(LogPath());
    const EnvironmentSetting setting(sessionlog::kSwitchVariable, c.value);
    EXPECT_EQ(sessionlog::Enabled(), c.written);
    sessionlog::Write(QStringLiteral("event"));
    EXPECT_EQ(QFile::exists(LogPath()), c.written);
  }
  // The option of a program overrides the environment.
  sessionlog::SetEnabled(false);
  sessionlog::Write(QStringLiteral("not recorded"));
  EXPECT_FALSE(QFile::exists(LogPath()));
  sessionlog::SetEnabled(true);
  sessionlog::Write(QStringLiteral("line one\nline two"));
  EXPECT_EQ(Events(LogPath()), QStringList{"line one line two"});
}

TEST_F(SessionLog, RotatesIntoOneOlderFileBeforeALineWouldPassTenMiB) {
  const QString older = LogPath() + ".1";
  const QString event = QStringLiteral("transfer to 198.18.0.2: complete, 1048576 bytes");
  sessionlog::Write(event);
  const qint64 line = QFileInfo(LogPath()).size();  // the same length for the same event
  ASSERT_GT(line, event.size());
  const qint64 limit = 10'485'760;  // 10 MiB, written out: a wrong constant must not move the cases with it

  struct Case {
    qint64 size;  // of the log before the line
    bool rotated;
  };
  const Case cases[] = {
      {0, false}, {limit - line - 1, false}, {limit - line, false}, {limit - line + 1, true}, {limit, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    {
      QFile log(LogPath());
      ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_TRUE(log.resize(c.size));
      QFile old(older);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
      old.write("the older file before\n");
    }
    sessionlog::Write(event);
    if (c.rotated) {
      EXPECT_EQ(QFileInfo(older).size(), c.size);  // the whole log moved, the older one replaced
      EXPECT_EQ(QFileInfo(LogPath()).size(), line);
    } else {
      EXPECT_EQ(ReadAll(older), "the older file before\n");
      EXPECT_EQ(QFileInfo(LogPath()).size(), c.size + line);
    }
    EXPECT_LE(QFileInfo(LogPath()).size(), limit);
  }
}

TEST_F(SessionLog, WritesFromManyThreadsStayWholeLines) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) sessionlog::Write(QStringLiteral("thread %1 event %2").arg(t).arg(i));
    });
  for (std::thread& thread : threads) thread.join();
  const QStringList events = Events(LogPath());
  EXPECT_EQ(events.size(), kThreads * kEach);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(events.contains(QStringLiteral("thread %1 event %2").arg(t).arg(kEach - 1)));
}

// A link at the log's place is never followed, whether its file exists or not; the link's
// target stays as it was, and standard error gets one warning.
TEST_F(SessionLog, SymbolicLinkAtTheLogsPlaceIsRefused) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(LogPath()).path()));
  const QString chosen = m_state.filePath(QStringLiteral("chosen-by-someone"));
  {
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone else's file\n");
  }
  struct Case {
    const char* what;
    QString target;
    QByteArray before;  // empty: the target does not exist
  };
  const Case cases[] = {
      {"link to a file", chosen, "someone else's file\n"},
      {"dangling link", m_state.filePath(QStringLiteral("to-be-created")), QByteArray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(LogPath());
    const bool linked = MakeSymbolicLink(c.target, LogPath());
#ifdef _WIN32
    if (!linked)
      GTEST_SKIP() << "no symbolic link can be made here (Wine 8 makes none; Windows only in developer mode "
                      "or with the right to make them)";
#endif
    ASSERT_TRUE(linked);
    sessionlog::test_hooks::ReadEnvironmentAgain();
    ::testing::internal::CaptureStderr();
    sessionlog::Write(QStringLiteral("first"));
    sessionlog::Write(QStringLiteral("second"));
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(QFile::exists(c.target), !c.before.isEmpty());
    EXPECT_EQ(ReadAll(c.target), c.before);
    EXPECT_EQ(QFileInfo(LogPath()).symLinkTarget(), c.target);
    EXPECT_EQ(err.count(QStringLiteral("session log")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("symbolic link"))) << err.toStdString();
  }
}

#ifndef _WIN32  // Linux only: on Windows the log's folder lies in the user's own profile, which
                // the system keeps from other users, and the backend asks for no owner
// A log folder that belongs to another user could hold a file or link of theirs under the
// log's name: it is not used.
TEST_F(SessionLog, FolderOfAnotherUserIsRefused) {
  const QString folder = LogFolder();
  ASSERT_TRUE(QDir().mkpath(folder));
  if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
    GTEST_SKIP() << "no other user to give the folder to here: " << std::strerror(errno);
  ::testing::internal::CaptureStderr();
  sessionlog::Write(QStringLiteral("event"));
  const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
  EXPECT_FALSE(QFile::exists(LogPath()));
  EXPECT_TRUE(err.contains(QStringLiteral("belongs to another user"))) << err.toStdString();
}
#endif

// Something that is no file at the log's place (a folder; on Linux also a FIFO, whose open
// would wait for a reader): one warning that says what stands there, no crash and no wait,
// and the thing is left as it was.
TEST_F(SessionLog, NoFileAtTheLogsPlaceIsRefusedWithOneWarning) {
  struct Case {
    const char* what;
    std::function<bool(const QString&)> make;
    std::function<bool(const QString&)> stays;  // as it was made
    const char* said;
  };
  std::vector<Case> cases = {
      {"folder", [](const QString& path) { return QDir().mkpath(path + QStringLiteral("/inside")); },
       [](const QString& path) { return QFileInfo(path + QStringLiteral("/inside")).isDir(); }, "it is a folder"},
  };
#ifndef _WIN32  // a FIFO is Linux's
  cases.push_back({"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
                   [](const QString& path) {
                     struct stat status {};
                     return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
                   },
                   "not a regular file"});
#endif
  ASSERT_TRUE(QDir().mkpath(LogFolder()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(LogPath()).removeRecursively();
    QFile::remove(LogPath());
    ASSERT_TRUE(c.make(LogPath()));
    sessionlog::test_hooks::ReadEnvironmentAgain();
    ::testing::internal::CaptureStderr();
    sessionlog::Write(QStringLiteral("first"));
    sessionlog::Write(QStringLiteral("second"));
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count(QStringLiteral("session log")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QDir::toNativeSeparators(LogPath()))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.said))) << err.toStdString();
    EXPECT_TRUE(c.stays(LogPath()));
  }
}

#ifdef _WIN32  // Windows only: a file that another program holds open without sharing the writing
// Another program (an editor, a spreadsheet) holds the log open and lets nobody write it: the
// lines meanwhile are skipped with one warning that says so, its content is left alone, and the
// lines after it has let go are written again.
TEST_F(SessionLog, LogHeldByAnotherProgramIsSkippedUntilItLetsGo) {
  sessionlog::Write(QStringLiteral("before"));
  const auto wide = [](const QString& path) { return reinterpret_cast<LPCWSTR>(path.utf16()); };
  HANDLE held = ::CreateFileW(wide(QDir::toNativeSeparators(LogPath())), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  sessionlog::test_hooks::ReadEnvironmentAgain();
  ::testing::internal::CaptureStderr();
  sessionlog::Write(QStringLiteral("while held"));
  sessionlog::Write(QStringLiteral("still held"));
  const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
  ::CloseHandle(held);
  sessionlog::Write(QStringLiteral("after"));
  EXPECT_EQ(err.count(QStringLiteral("session log")), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("cannot be opened: "))) << err.toStdString();
  EXPECT_EQ(Events(LogPath()), (QStringList{"before", "after"}));
}
#endif

// The environment variable that makes this program a writer of the session log for another
// test: "FOLDER ID COUNT", the state folder, the writer's number and how many lines to write.
constexpr const char* kWriterVariable = "KELVANE_TEST_LOG_WRITER";

// "writer ID line I len N " and N dots: a line that is whole only with all its dots.
QString WriterEvent(int id, int line) {
  const int length = 40 + (id * 31 + line * 17) % 90;
  return QStringLiteral("writer %1 line %2 len %3 ").arg(id).arg(line).arg(length) + QString(length, QLatin1Char('.'));
}

TEST(SessionLogWriter, WritesItsLinesWhenStartedByAnotherTest) {
  const char* order = std::getenv(kWriterVariable);
  if (!order) GTEST_SKIP() << "a child process of the tests that write the session log from several programs";
  // The folder may hold spaces: the two numbers are the last two words.
  QStringList parts = QString::fromLocal8Bit(order).split(QLatin1Char(' '));
  ASSERT_GE(parts.size(), 3);
  const int id = parts[parts.size() - 2].toInt(), count = parts.back().toInt();
  parts.resize(parts.size() - 2);
  const QByteArray folder = parts.join(QLatin1Char(' ')).toLocal8Bit();
  qputenv("XDG_STATE_HOME", folder);
  qputenv("LOCALAPPDATA", folder);
  qunsetenv(sessionlog::kSwitchVariable);
  sessionlog::test_hooks::ReadEnvironmentAgain();
  for (int i = 0; i < count; ++i) sessionlog::Write(WriterEvent(id, i));
}

// This test program started as the writer `id` of `count` lines into the state folder
// `folder`, through `launcher` (a command put before it, or none).
std::unique_ptr<kelvane::test::SimProcess> StartWriter(const QString& folder, int id, int count,
                                                       const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> command = launcher;
  command.insert(command.end(), {QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString(),
                                 "--gtest_filter=SessionLogWriter.*"});
  const std::string program = command.front();
  command.erase(command.begin());
  return std::make_unique<kelvane::test::SimProcess>(
      program, command,
      kelvane::test::SimProcess::Environment{
          {kWriterVariable, QStringLiteral("%1 %2 %3").arg(folder).arg(id).arg(count).toStdString()}});
}

// Every writer line found in the text, each checked whole: "writer ID line I" -> count.
std::map<std::pair<int, int>, int> WriterLines(const QByteArray& text) {
  static const QRegularExpression event(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} )"
                                                       R"(kelvane\[\d+\]: writer (\d+) line (\d+) len (\d+) (\.*)$)"));
  std::map<std::pair<int, int>, int> found;
  for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    if (!line.contains(QStringLiteral("writer "))) continue;
    const QRegularExpressionMatch match = event.match(line);
    EXPECT_TRUE(match.hasMatch() && match.captured(4).size() == match.captured(3).toInt()) << line.toStdString();
    if (match.hasMatch()) ++found[{match.captured(1).toInt(), match.captured(2).toInt()}];
  }
  return found;
}

// Eight programs write across the rotation mark at once: every line of every one is in the
// log or in the older file, once, and the older file is the log from before the mark.
TEST_F(SessionLog, EightProgramsWritingAcrossTheRotationMarkLoseNoLine) {
  constexpr int kWriters = 8, kEach = 400;  // about 400 KB in all: the mark is passed once
  const QString older = LogPath() + ".1";
  const QByteArray line = "2026-01-01 00:00:00.000 +0000 kelvane[1]: before the mark\n";
  const QByteArray filled = line.repeated((10'485'760 - 200'000) / line.size() + 1);  // written at once
  // Under Wine a round takes about 25 s (eight programs start there slowly): one round there.
  const int rounds = kelvane::test::RunningUnderWine() ? 1 : 3;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(QDir().mkpath(LogFolder()));
    QFile::remove(older);
    {
      QFile log(LogPath());
      ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(log.write(filled), filled.size());
    }
    std::vector<std::unique_ptr<kelvane::test::SimProcess>> writers;
    for (int id = 0; id < kWriters; ++id) writers.push_back(StartWriter(m_state.path(), id, kEach));
    for (auto& writer : writers) EXPECT_EQ(writer->WaitForExit(60000), 0) << writer->Output();

    std::map<std::pair<int, int>, int> found = WriterLines(ReadAll(LogPath()));
    for (const auto& [line, times] : WriterLines(ReadAll(older))) found[line] += times;
    int missing = 0;
    for (int id = 0; id < kWriters; ++id)
      for (int i = 0; i < kEach; ++i) missing += found[{id, i}] == 1 ? 0 : 1;
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(ReadAll(older).startsWith(line));
    EXPECT_LE(QFileInfo(older).size(), 10'485'760);
    EXPECT_LE(QFileInfo(LogPath()).size(), 10'485'760);
  }
}

// The log that 2000 lines left on a full disk, and what the writer said: every line in it is
// whole (a line that the disk took only in part was taken back, and the next one was not glued
// onto it), the disk was full before the end, and one warning told so.
void ExpectWholeLinesOnAFullDisk(const QByteArray& log, const QString& output) {
  ASSERT_GT(log.size(), 8000) << output.toStdString();
  EXPECT_TRUE(log.endsWith('\n'));
  const auto found = WriterLines(log);
  EXPECT_EQ(static_cast<qsizetype>(found.size()), log.count('\n'));
  EXPECT_LT(found.size(), 2000u);
  EXPECT_EQ(output.count(QStringLiteral("the session log")), 1) << output.toStdString();
}

// On a full disk (a small tmpfs of its own) every line in the log is whole.
#ifndef _WIN32
TEST_F(SessionLog, FullDiskLeavesEveryLineWhole) {
  const QString mount = m_state.filePath(QStringLiteral("small"));
  const QString copy = m_state.filePath(QStringLiteral("copy.log"));
  ASSERT_TRUE(QDir().mkpath(mount));
  // A mount namespace of the writer's own, so the tmpfs is gone with it.
  auto writer = StartWriter(mount, 0, 2000,
                            {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                             "mount -t tmpfs -o size=16k kelvane-full \"$0\" || exit 77; \"$@\"; code=$?; "
                             "cp \"$0/kelvane/session.log\" '" +
                                 copy.toStdString() + "'; exit $code",
                             mount.toStdString()});
  const std::optional<int> code = writer->WaitForExit(30000);
  if (code == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << writer->Output();
  EXPECT_EQ(code, 0) << writer->Output();
  ExpectWholeLinesOnAFullDisk(ReadAll(copy), QString::fromStdString(writer->Output()));
}
#else
// Wine's files are Linux's: the CTest test session_log_test.FullDisk runs this case in a mount
// namespace of its own with a small tmpfs at KELVANE_TEST_SMALL_DISK, which Wine's server sees
// as well; a Windows program cannot mount one for itself.
TEST_F(SessionLog, FullDiskLeavesEveryLineWhole) {
  const QString disk = qEnvironmentVariable("KELVANE_TEST_SMALL_DISK");
  if (disk.isEmpty()) GTEST_SKIP() << "run with a small disk by the CTest test session_log_test.FullDisk";
  const EnvironmentSetting local("LOCALAPPDATA", disk);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2000; ++i) sessionlog::Write(WriterEvent(0, i));
  const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
  ExpectWholeLinesOnAFullDisk(ReadAll(LogPathIn(disk)), err);
}
#endif

// A folder that cannot be made (a file stands where it would go): the dialog goes on as
// always, and standard error gets one warning for the whole run.
TEST_F(SessionLog, FolderThatCannotBeMadeIsSkippedWithOneWarning) {
  {
    QFile blocker(LogFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  ::testing::internal::CaptureStderr();
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);  // two events: the server listens, and its message
    EXPECT_FALSE(drv.IsEnabled(IDC_START_SERVER));
    EXPECT_TRUE(drv.IsEnabled(IDC_PASSWORD));
  });
  const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
  g_updateServer.reset();
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Server established, waiting for connection…！"});
  EXPECT_EQ(err.count(QStringLiteral("session log")), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QDir::toNativeSeparators(LogPath()))) << err.toStdString();
}

// A target of the update server: connects from the device address and reads until the end,
// or until it has `closeAfter` bytes and then resets the connection.
class Target {
public:
  explicit Target(std::size_t closeAfter = SIZE_MAX)
      : m_closeAfter(closeAfter),
        m_socket(kelvane::test::ConnectTcp(kelvane::test::kPcAddress, 6000, std::chrono::seconds(10),
                                           kelvane::test::kDeviceAddress)),
        m_connected(m_socket != kelvane::test::kNoPeerSocket) {
    if (m_connected) m_reader = std::thread([this] { Read(); });
  }
  ~Target() {
    m_stop = true;  // a read that waits looks at it within a tenth of a second
    if (m_reader.joinable()) m_reader.join();
    if (m_socket != kelvane::test::kNoPeerSocket) kelvane::test::CloseSocket(m_socket);
  }
  bool Connected() const { return m_connected; }

private:
  void Read() {
    char buffer[65536];
    while (!m_stop && m_count < m_closeAfter) {
      if (!kelvane::test::WaitReadable(m_socket, 100)) continue;
      const long n = kelvane::test::ReceiveSome(m_socket, buffer, std::min(sizeof buffer, m_closeAfter - m_count));
      if (n <= 0) return;
      m_count += static_cast<std::size_t>(n);
    }
    if (m_count < m_closeAfter) return;
    kelvane::test::ResetAndClose(m_socket);
    m_socket = kelvane::test::kNoPeerSocket;
  }
  const std::size_t m_closeAfter;
  std::size_t m_count = 0;
  kelvane::test::PeerSocket m_socket;
  const bool m_connected;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
};

class SessionLogOfTheDialog : public SessionLog {
protected:
  void SetUp() override {
    SessionLog::SetUp();
    qputenv(unlock::kPasswordVariable, kPassword);
    unlock::test_hooks::ReloadSetting();
  }
  void TearDown() override {
    g_updateServer.reset();
    qunsetenv(unlock::kPasswordVariable);
    unlock::test_hooks::ReloadSetting();
  }
};

TEST_F(SessionLogOfTheDialog, FirmwareUpdateLeavesEveryStepAndNeverThePassword) {
  kelvane::test::RecordingPcs pcs("127.0.40.1", kelvane::test::RecordingPcs::Replies::Silent);
  ASSERT_TRUE(pcs.Listening());
  QTemporaryDir files;
  const QString firmware = files.filePath(QStringLiteral("image %1.bin"));  // a "%1" stays as it is
  QByteArray image(1024 * 1024 + 100, '\0');
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  {
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
  }
  // The digest of this image as sha256sum gives it (worked out once: the image is always the
  // same); the transfer line must carry it.
  const QString sha256 = QStringLiteral("71f8854fa4aec6c99c60bbe336fefd8d1a299a706c1b00277f547d3b7e58ffae");

  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  std::optional<Target> whole, cut;
  drv.Run([&] {
    drv.Click(IDC_START_SERVER);
    whole.emplace();
    cut.emplace(4096);
    ASSERT_TRUE(whole->Connected() && cut->Connected());
    ASSERT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().count("198.18.0.2join") == 2; }));
    drv.SetIp(IDC_UPDATE_PCS_IP, "127.0.40.1");
    drv.Type(IDC_PASSWORD, QStringLiteral("KLV204818"));
    drv.Click(IDC_SEND_PASSWORD);  // the wrong one first
    drv.Erase(IDC_PASSWORD);
    drv.Type(IDC_PASSWORD, QString::fromLatin1(kPassword));
    drv.Click(IDC_SEND_PASSWORD);
    drv.OnBox([&](ModalBox& box) { box.ChooseFile(firmware); });
    drv.Click(IDC_CHOOSE_FIRMWARE);
    drv.Click(IDC_UPDATE_NOW);
  });

  const QString size = QString::number(image.size());
  QStringList messages;
  for (const ModalBox& box : drv.Boxes())
    if (box.kind == "message") messages << box.text;
  EXPECT_EQ(messages, (QStringList{"Server established, waiting for connection…！", "Wrong password!",
                                   "Password sent successful！", "Connection down!"}));
  const QStringList events = Events(LogPath());
  ASSERT_EQ(events.size(), 11) << events.join(QLatin1Char(10)).toStdString();
  EXPECT_EQ(events.mid(0, 8), (QStringList{"update server listening on 198.18.0.1:6000",
                                           "message: Server established, waiting for connection…！",
                                           "target 198.18.0.2 joined", "target 198.18.0.2 joined",
                                           "message: Wrong password!", "unlock message sent to PCS 127.0.40.1",
                                           "message: Password sent successful！", "firmware " + firmware + " chosen"}));
  EXPECT_TRUE(QRegularExpression("^transfer to 198\\.18\\.0\\.2: lost after \\d+ of " + size + " bytes$")
                  .match(events[8])
                  .hasMatch())
      << events[8].toStdString();
  EXPECT_EQ(events[9], "transfer to 198.18.0.2: complete, " + size + " bytes, SHA-256 " + sha256);
  EXPECT_EQ(events[10], "message: Connection down!");

  // Neither password, the right one or the one typed wrong, in any form.
  const QByteArray log = ReadAll(LogPath());
  for (const QByteArray& typed : {QByteArray(kPassword), QByteArray("KLV204818")}) {
    EXPECT_FALSE(log.contains(typed));
    EXPECT_FALSE(log.contains(typed.toHex()));
  }
}

// A PCS that echoes the first `confirmed` requests and then stays silent.
class TiringPcs : public kelvane::test::ServedListener {
public:
  TiringPcs(const char* address, int confirmed) : ServedListener(address, kelvane::test::kPcsPort), m_left(confirmed) {
    Start();
  }
  ~TiringPcs() override { Stop(); }

private:
  void Received(std::size_t, kelvane::test::PeerSocket s, const char* data, std::size_t size) override {
    if (m_left-- > 0) kelvane::test::SendAll(s, data, size);
  }
  int m_left;
};

class SessionLogOfABatch : public kelvane::test::NoLinkInOwnFolder {
protected:
  QTemporaryDir m_state;
  EnvironmentSetting m_stateHome{"XDG_STATE_HOME", m_state.path()};
  EnvironmentSetting m_localAppData{"LOCALAPPDATA", m_state.path()};
  EnvironmentSetting m_switch{sessionlog::kSwitchVariable, std::nullopt};
};

TEST_F(SessionLogOfABatch, EachBatchWithItsPcsPairsOfTheFileAndOutcome) {
  struct Case {
    const char* address;
    int confirmed;  // by the PCS
    QString written;
  };
  const Case cases[] = {{"127.0.40.20", 100, "3 of 3 pairs written, complete"},
                        {"127.0.40.21", 1, "1 of 3 pairs written, "}};
  WriteBatchFile(kelvane::test::IniPairs({{300, 1}, {301, 2}, {302, 3}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TiringPcs pcs(c.address, c.confirmed);
    ASSERT_TRUE(pcs.Listening());
    QFile::remove(sessionlog::Path());
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      drv.SetIp(IDC_BATCH_PCS_IP, c.address);
      drv.Click(IDC_CONNECT);
      drv.Click(IDC_BATCH_SETTING);
    });
    ASSERT_EQ(drv.BoxTexts().size(), 1);
    const QString shown = drv.BoxTexts()[0];
    const QString outcome = c.written.endsWith(QLatin1String("complete")) ? c.written : c.written + shown;
    EXPECT_EQ(Events(sessionlog::Path()),
              (QStringList{"batch on PCS " + QString::fromLatin1(c.address) + ": " + outcome, "message: " + shown}));
  }
}

}  // namespace
