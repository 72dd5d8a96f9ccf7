// The guards that handlers use instead of hand-written clean-up: SocketGuard closes the socket
// it owns, NetworkStartup releases the start-up it made; each exactly once, and never when
// ownership has been handed on.
#include "platform/NetworkStartup.h"
#include "platform/SocketGuard.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

using winsock::INVALID_SOCKET;
using winsock::SOCKET;

bool IsOpen(SOCKET s) { return kelvane::test::SocketIsOpen(s); }

// The socket is neither bound nor connected, as the tests only ask whether its handle is open. The
// caller has to close it or give it to a guard.
SOCKET NewSocket() { return winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

TEST(SocketGuard, ClosesItsSocketOnceAndOnlyWhileItOwnsIt) {
  struct Case {
    const char* name;
    // Uses guards on `s` and returns with all of them gone.
    std::function<void(SOCKET s)> use;
    bool closed;  // `s` afterwards
  };
  const Case cases[] = {
      {"goes out of scope", [](SOCKET s) { SocketGuard guard(s); }, true},
      {"released",
       [](SOCKET s) {
         SocketGuard guard(s);
         // Release returns the handle and leaves INVALID_SOCKET behind, so the guard's destructor
         // has nothing to close and `s` outlives it.
         EXPECT_EQ(guard.Release(), s);
         EXPECT_EQ(guard.Get(), INVALID_SOCKET);
       },
       false},
      {"moved on: the new owner closes it",
       [](SOCKET s) {
         SocketGuard first(s);
         {
           SocketGuard second(std::move(first));
           EXPECT_EQ(first.Get(), INVALID_SOCKET);
           EXPECT_EQ(second.Get(), s);
         }
         // Checked while `first` is still in scope, so the close can only have come from `second`.
         EXPECT_FALSE(IsOpen(s)) << "still open after its owner went";
       },
       true},
      {"a guard assigned over it closes it at once",
       [](SOCKET s) {
         SocketGuard holder(s);
         SocketGuard other(NewSocket());
         // Noted before the move, so that the checks below don't depend on what the move leaves in
         // `other`.
         const SOCKET kept = other.Get();
         holder = std::move(other);
         EXPECT_FALSE(IsOpen(s));
         EXPECT_TRUE(IsOpen(kept));
         EXPECT_EQ(holder.Get(), kept);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SOCKET s = NewSocket();
    ASSERT_NE(s, INVALID_SOCKET);
    c.use(s);
    EXPECT_EQ(!IsOpen(s), c.closed);
    // Closes what "released" leaves open by design, and whatever a failing case leaves behind.
    if (IsOpen(s)) winsock::closesocket(s);
  }
}

TEST(SocketGuard, WithoutASocketClosesNothing) {
  const SOCKET bystander = NewSocket();
  { SocketGuard empty; }
  { SocketGuard invalid(INVALID_SOCKET); }
  EXPECT_TRUE(IsOpen(bystander));
  winsock::closesocket(bystander);
}

TEST(NetworkStartup, ReleasesWhatItStartedWhenItGoes) {
  struct Case {
    const char* name;
    // MAKEWORD takes the major version first, as the low byte: MAKEWORD(0, 1) is 0x0100, version
    // 0.1 and not 1.0.
    WORD requested;
    bool started;
    int error;
    WORD settled;  // the version reported in its data
  };
  const Case cases[] = {
      {"2.2", MAKEWORD(2, 2), true, 0, MAKEWORD(2, 2)},
      {"above the highest: 2.2", MAKEWORD(3, 0), true, 0, MAKEWORD(2, 2)},
      {"below 1.0: refused", MAKEWORD(0, 1), false, winsock::WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Other start-ups may already be in place, so the counts are compared with this one and not
    // with zero.
    const int before = winsock::StartupCount();
    {
      NetworkStartup startup(c.requested);
      EXPECT_EQ(startup.Started(), c.started);
      EXPECT_EQ(startup.Error(), c.error);
      EXPECT_EQ(startup.Data().wVersion, c.settled);
      EXPECT_EQ(winsock::StartupCount(), before + (c.started ? 1 : 0));
    }
    // Equal in the refused case too: a start-up that failed added nothing, so its guard must not
    // take one off.
    EXPECT_EQ(winsock::StartupCount(), before);
  }
}

TEST(NetworkStartup, MovedOrReleasedStartUpIsNotReleasedTwice) {
  const int before = winsock::StartupCount();
  {
    NetworkStartup first(MAKEWORD(2, 2));
    NetworkStartup second(std::move(first));
    EXPECT_FALSE(first.Started());
    EXPECT_TRUE(second.Started());
    NetworkStartup third(MAKEWORD(2, 2));
    third = std::move(second);  // releases third's own start-up, takes second's
    // The count went from before + 1 to before + 2 with `third`, and the assignment brought it
    // back by one.
    EXPECT_EQ(winsock::StartupCount(), before + 1);
  }
  EXPECT_EQ(winsock::StartupCount(), before);
  {
    NetworkStartup kept(MAKEWORD(2, 2));
    kept.Release();
  }
  // Still one up after the guard has gone, since Release gave up the start-up without ending it.
  EXPECT_EQ(winsock::StartupCount(), before + 1);
  // Ends the start-up that `kept` left, so that the count is back at `before` for later tests in
  // this process.
  winsock::WSACleanup();
}

}  // namespace
