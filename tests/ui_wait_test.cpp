// ui::WaitAlive on a thread other than the application object's (the parallel batches of
// the command-line tool): a plain bounded wait that leaves the application thread's socket
// notifications alone.
#include "platform/AsyncSocket.h"
#include "platform/UiWait.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = ui::WaitClock;

// Takes the connection and raises a plain flag; the test reads it on the thread that runs
// processEvents.
class AcceptFlag : public CAsyncSocket {
public:
  void OnAccept(int) override {
    CAsyncSocket connection;
    Accept(connection);
    accepted = true;
  }
  bool accepted = false;
};

TEST(UiWaitOffTheApplicationThread, LeavesTheApplicationThreadsNotificationsFlowing) {
  ASSERT_TRUE(AfxSocketInit());
  AcceptFlag server;
  // Port 0 lets the system choose a free port, which GetSockName then reports for the client.
  ASSERT_TRUE(server.Create(0, SOCK_STREAM, kelvane::test::kPcAddress) && server.Listen());
  CString address;
  UINT port = 0;
  server.GetSockName(address, port);

  // Atomic because both threads use them. The first is set just before the wait begins, the second
  // once it has ended.
  std::atomic<bool> waiting{false}, done{false};
  std::thread worker([&] {
    waiting = true;
    ui::WaitAlive(Clock::now() + 3s);
    done = true;
  });
  while (!waiting) std::this_thread::yield();

  const kelvane::test::PeerSocket client =
      kelvane::test::ConnectTcp(kelvane::test::kPcAddress, static_cast<int>(port), 2s);
  ASSERT_NE(client, kelvane::test::kNoPeerSocket);
  // Also ends when the wait is over, so a notification that never comes fails the test instead of
  // hanging it.
  while (!server.accepted && !done) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  // The join was announced while the other thread still waited.
  EXPECT_TRUE(server.accepted);
  EXPECT_FALSE(done);
  // Waits out what is left of the 3 seconds, as nothing cuts the worker's wait short.
  worker.join();
  kelvane::test::CloseSocket(client);
}

TEST(UiWaitOffTheApplicationThread, LooksInSlicesUntilAnAnswerOrTheDeadline) {
  std::thread worker([] {
    int looks = 0;
    std::chrono::microseconds longest{0};
    const auto look = [&](std::chrono::microseconds mayBlock) {
      longest = std::max(longest, mayBlock);
      // Uses up all the time it is allowed. The third look answers 7; a zero means no answer yet
      // and keeps the wait going.
      std::this_thread::sleep_for(mayBlock);
      return ++looks == 3 ? 7 : 0;
    };
    EXPECT_EQ(ui::WaitAlive(Clock::now() + 5s, look), 7);
    EXPECT_LE(longest, ui::kAliveSlice);

    // With no answer at all, the wait returns 0 and not before the deadline. How late it returns
    // is not checked, so a loaded machine does not fail it.
    const Clock::time_point deadline = Clock::now() + 100ms;
    EXPECT_EQ(ui::WaitAlive(deadline,
                            [](std::chrono::microseconds mayBlock) {
                              std::this_thread::sleep_for(mayBlock);
                              return 0;
                            }),
              0);
    EXPECT_GE(Clock::now(), deadline);
  });
  worker.join();
}

}  // namespace
