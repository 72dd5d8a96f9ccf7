// The main of every test program: Qt's offscreen platform, and a guard that refuses to run
// anywhere but in the private network namespace of tools/netns.sh, so that no test can
// ever send to a real network. The session log goes to a folder of the run's own, never
// into the developer's ~/.local/state.
#include "support/TestNamespace.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  if (!listing) {
    std::string why;
    if (!kelvane::test::InTestNamespace(&why)) {
      std::fprintf(stderr,
                   "Refusing to run outside the test network namespace (%s).\n"
                   "Run the tests with tools/test.sh, or wrap the command in tools/netns.sh.\n",
                   why.c_str());
      return 2;
    }
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir stateHome;
  if (!stateHome.isValid()) {
    std::fprintf(stderr, "No temporary folder for the session log: %s\n", qPrintable(stateHome.errorString()));
    return 2;
  }
  // (On Windows the log's folder is the Wine prefix's own, which tools/windows/wine-run.sh
  // makes for the run and removes after it.)
  qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
