// What the peer has acknowledged and whether bytes wait for it, from Windows' counters of a
// connection. Wine has no SIO_TCP_INFO, so the counters a real Windows would give are stood in
// for here by the numbers of each case; the same table runs on every system.
#include "platform/TcpProgress.h"

#include <gtest/gtest.h>

namespace {

using asyncsocket::sys::ProgressFromTcpInfo;
using asyncsocket::sys::TcpInfoCounts;
using asyncsocket::sys::TcpProgress;

TEST(TcpProgress, ComesFromWindowsCountersWithoutRetransmissionsAndWithAClosedWindowWaiting) {
  struct Case {
    const char* what;
    TcpInfoCounts counts;
    TcpProgress expected;
  };
  const Case cases[] = {
      {"nothing sent yet", {0, 0, 0, 65535}, {0, false}},
      {"everything acknowledged", {5000, 0, 0, 65535}, {5000, false}},
      {"part in flight", {5000, 0, 1200, 65535}, {3800, true}},
      // 5000 bytes sent once, the 1200 in flight sent twice more: nothing more acknowledged.
      {"the flight resent", {7400, 2400, 1200, 65535}, {3800, true}},
      {"the flight resent, then acknowledged", {7400, 2400, 0, 65535}, {5000, false}},
      // The peer takes nothing: what it has acknowledged stays, the rest waits in the buffer.
      {"a closed window, nothing in flight", {5000, 0, 0, 0}, {5000, true}},
      {"a closed window and a probe in flight", {5001, 0, 1, 0}, {5000, true}},
      // Counters read apart from one another can disagree for a moment: never below zero.
      {"more resent than sent", {100, 300, 0, 10}, {0, false}},
      {"more in flight than sent once", {100, 0, 300, 10}, {0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TcpProgress got = ProgressFromTcpInfo(c.counts);
    EXPECT_EQ(got.acknowledged, c.expected.acknowledged);
    EXPECT_EQ(got.waiting, c.expected.waiting);
  }
}

}  // namespace
