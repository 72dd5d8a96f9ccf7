// What the peer has acknowledged and whether bytes wait for it, from Windows' counters of a
// connection. Wine has no SIO_TCP_INFO, so the counters a real Windows would give are stood in
// for here by the numbers of each case; the same table runs on every system. And the stall
// clock that runs on it, or on the bytes the system takes where nothing can be told.
#include "platform/StallClock.h"
#include "platform/TcpProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using asyncsocket::sys::ProgressFromTcpInfo;
using asyncsocket::sys::TcpInfoCounts;
using asyncsocket::sys::TcpProgress;
using namespace std::chrono_literals;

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

// Bytes wait for the peer: by the acknowledged count where it is told, else while the sender
// has more to hand over. A count of 0 is "all acknowledged", never "cannot be told".
TEST(StallClock, BytesWaitByTheAcknowledgedCountOrElseByWhatIsLeftToHand) {
  struct Case {
    std::optional<std::uint64_t> unacknowledged;
    bool moreToHand;
    bool waiting;
  };
  const Case cases[] = {
      {0, true, false},   {0, false, false}, {4096, false, true},
      {4096, true, true}, {{}, true, true},  {{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.unacknowledged ? std::to_string(*c.unacknowledged) : "untold") << " "
                                    << c.moreToHand);
    EXPECT_EQ(asyncsocket::BytesWaitForPeer(c.unacknowledged, c.moreToHand), c.waiting);
  }
}

// Looks at one connection in turn (a limit of 200 ms): stalled once what the peer took has
// stood still for the limit while bytes waited at every look.
TEST(StallClock, StallsWhenNothingIsTakenForTheLimitWhileBytesWait) {
  struct Look {
    int ms;  // since the first look
    std::uint64_t taken;
    bool waiting;
    bool stalled;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"nothing taken", {{0, 100, true, false}, {150, 100, true, false}, {200, 100, true, true}}},
      {"the first look only starts the clock", {{0, 100, true, false}, {199, 100, true, false}}},
      {"something taken starts it again",
       {{0, 100, true, false}, {150, 101, true, false}, {300, 101, true, false}, {350, 101, true, true}}},
      {"nothing waiting starts it again",
       {{0, 100, true, false}, {150, 100, false, false}, {300, 100, true, false}, {350, 100, true, true}}},
      {"nothing waiting is never a stall", {{0, 100, false, false}, {500, 100, false, false}}},
  };
  const auto start = asyncsocket::StallClock::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asyncsocket::StallClock clock;
    for (const Look& look : c.looks) {
      SCOPED_TRACE(look.ms);
      EXPECT_EQ(clock.Stalled(look.taken, look.waiting, start + std::chrono::milliseconds(look.ms), 200ms),
                look.stalled);
    }
  }
}

}  // namespace
