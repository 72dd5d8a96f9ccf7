// kelvane-cli's file calls (cli/SystemFiles.h) on real files: a name that the user gave is
// never replaced unless replacing is asked for, and a file is told by what the system keeps
// for it, not by its name.
#include "cli/SystemFiles.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef _WIN32
#include "support/TestSockets.h"

#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <optional>

namespace {

using namespace cli::sysfiles;

class SystemFiles : public testing::Test {
protected:
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  QString Write(const char* name, const QByteArray& bytes) const {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return Path(name);
  }
  static std::optional<QByteArray> Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }

  // A symbolic link at `path` to `target`, which need not exist; false when none was made.
  static bool MakeLink(const QString& target, const QString& path) {
#ifdef _WIN32
    ::CreateSymbolicLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                          reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
    if (::symlink(target.toUtf8().constData(), path.toUtf8().constData()) != 0) return false;
#endif
    const std::optional<Entry> at = LookAt(path);
    return at && at->kind == Kind::Link;
  }

  QTemporaryDir dir_;
};

// What may stand at the name that a new file is to take: only where nothing stands does the
// name go to the new file, and whatever stood there is left as it was.
TEST_F(SystemFiles, ANewFileNeverTakesAnExistingName) {
  const struct {
    const char* name;
    bool fileThere;
    bool folderThere;
  } cases[] = {
      {"nothing there", false, false},
      {"a file there", true, false},
      {"a folder there", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = Path("snapshot.ini");
    QFile::remove(target);
    QDir(target).removeRecursively();
    if (c.fileThere) Write("snapshot.ini", "the user's own\n");
    if (c.folderThere) {
      ASSERT_TRUE(QDir().mkdir(target));
    }
    const bool taken = c.fileThere || c.folderThere;

    Handle handle = kNoHandle;
    EXPECT_EQ(CreateNew(target, &handle), taken ? EEXIST : 0);
    if (!taken) {
      EXPECT_EQ(WriteAll(handle, "new\n"), 0);
      EXPECT_EQ(Close(handle), 0);
      EXPECT_EQ(Read(target), QByteArray("new\n"));
      ASSERT_TRUE(QFile::remove(target));
    }

    const QString fresh = Write("snapshot.ini.new", "fresh\n");
    EXPECT_EQ(Rename(fresh, target, false), taken ? EEXIST : 0);
    if (taken) {
      EXPECT_EQ(Read(fresh), QByteArray("fresh\n")) << "the new file keeps its own name";
      if (c.fileThere) {
        EXPECT_EQ(Read(target), QByteArray("the user's own\n"));
      } else {
        EXPECT_TRUE(QFileInfo(target).isDir());
      }
      QFile::remove(fresh);
    } else {
      EXPECT_EQ(Read(target), QByteArray("fresh\n"));
      EXPECT_FALSE(QFile::exists(fresh));
    }
  }
}

// A link at the name is something there, even when it leads nowhere: nothing is made at its
// target through it.
TEST_F(SystemFiles, ALinkToNothingKeepsItsName) {
  const QString target = Path("elsewhere.ini"), link = Path("snapshot.ini");
  if (!MakeLink(target, link)) {
#ifdef _WIN32
    if (kelvane::test::RunningUnderWine())
      GTEST_SKIP() << "Wine makes no symbolic link (CreateSymbolicLinkW); Windows does";
#endif
    FAIL() << "no link could be made";
  }
  Handle handle = kNoHandle;
  EXPECT_EQ(CreateNew(link, &handle), EEXIST);
  const QString fresh = Write("snapshot.ini.new", "fresh\n");
  EXPECT_EQ(Rename(fresh, link, false), EEXIST);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(Read(fresh), QByteArray("fresh\n"));
  const std::optional<Entry> at = LookAt(link);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->kind, Kind::Link);
}

// Replacing, when asked for, gives the name to the new file in one step.
TEST_F(SystemFiles, ReplacingTakesTheNameInOneStep) {
  const QString target = Write("snapshot.ini", "old\n");
  const QString fresh = Write("snapshot.ini.new", "new\n");
  EXPECT_EQ(Rename(fresh, target, true), 0);
  EXPECT_EQ(Read(target), QByteArray("new\n"));
  EXPECT_FALSE(QFile::exists(fresh));
}

// Two names of one file (a hard link) have one id; a copy, with the same bytes, has its own.
TEST_F(SystemFiles, IdsTellFilesApartWhateverTheirNames) {
  const QString original = Write("pairs.ini", "4100\n1\n");
  const QString linked = Path("linked.ini"), copied = Path("copied.ini");
  std::error_code error;
  std::filesystem::create_hard_link(original.toStdU16String(), linked.toStdU16String(), error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(QFile::copy(original, copied));
  const std::optional<Entry> a = LookAt(original), b = LookAt(linked), c = LookAt(copied);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(a->id);
  EXPECT_EQ(a->kind, Kind::Regular);
  EXPECT_EQ(b->id, a->id) << "a second name of the file";
  EXPECT_NE(c->id, a->id) << "a copy";
  const std::optional<Entry> folder = Follow(dir_.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, Kind::Folder);
}

}  // namespace
