// "Batch setting": the pairs of .//default.ini written over the PCS link as Modbus TCP
// write-single-register requests, judged on the PCS's replies, and the one message that
// ends each press. The PCS is a scripted peer on its own thread that answers each request
// as the test says (by default with the echo that confirms it).
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/PcsLink.h"
#include "platform/DialogWindow.h"
#include "platform/SessionLog.h"
#include "platform/StdioFile.h"
#include "platform/Trace.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/LiveWindow.h"
#include "support/ProcessFigures.h"
#include "support/QtPrinting.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProgressBar>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kelvane::test::DialogDriver;
using kelvane::test::ModalBox;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::string;

Bytes Hex(std::initializer_list<int> bytes) {
  Bytes b;
  for (int x : bytes) b.push_back(static_cast<char>(x));
  return b;
}

// What the PCS does with one request.
struct Answer {
  enum Kind { Reply, Silent, Close } kind = Reply;
  std::function<Bytes(const Bytes& request)> make = [](const Bytes& r) { return r; };  // the echo
  std::vector<std::size_t> pieces;  // sizes of the pieces it is sent in; the rest goes last
};

Answer ReplyWith(std::function<Bytes(const Bytes&)> make, std::vector<std::size_t> pieces = {}) {
  return {Answer::Reply, std::move(make), std::move(pieces)};
}
Answer Fixed(Bytes bytes) {
  return ReplyWith([bytes](const Bytes&) { return bytes; });
}
Answer SilentPcs() { return {Answer::Silent, nullptr, {}}; }
Answer ClosingPcs() { return {Answer::Close, nullptr, {}}; }

// The echo with bytes 10-11 set to another value and byte 2 set to a failure code.
Answer Refusal(int code) {
  return ReplyWith([code](const Bytes& r) {
    Bytes b = r;
    b[2] = static_cast<char>(code);
    b[10] = 0x7F;
    b[11] = 0x7F;
    return b;
  });
}
// The echo with its length field (bytes 4-5) set to `length`, followed, for lengths beyond 6,
// by as many more bytes as that field counts.
Answer EchoWithLength(int length) {
  return ReplyWith([length](const Bytes& r) {
    Bytes b = r.substr(0, 4) + Hex({(length >> 8) & 0xFF, length & 0xFF}) + r.substr(6);
    if (length > 6) b.resize(static_cast<std::size_t>(6 + length), '\x55');
    return b;
  });
}
// A standard Modbus exception reply to function 6.
Answer Exception(int code) { return Fixed(Hex({0, 0, 0, 0, 0, 3, 1, 0x86, code})); }

// A PCS on port 502 at one address that answers the requests of every connection in turn,
// as its script says; once the script is used up it echoes.
class ScriptedPcs : public kelvane::test::ServedListener {
public:
  struct Request {
    Bytes bytes;
    int connection;
    Clock::time_point at;  // when it had fully arrived
  };

  // `beforeReply` runs on the PCS's thread after each request has arrived, before its reply.
  ScriptedPcs(const char* address, std::vector<Answer> script = {}, std::function<void()> beforeReply = {})
      : ServedListener(address, kelvane::test::kPcsPort),
        m_beforeReply(std::move(beforeReply)),
        m_script(script.begin(), script.end()) {
    Start();
  }
  ~ScriptedPcs() override { Stop(); }

  std::vector<Request> Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  std::vector<Bytes> RequestBytes() const {
    std::vector<Bytes> out;
    for (const Request& r : Requests()) out.push_back(r.bytes);
    return out;
  }
  // When the last byte of each reply was about to go out, in request order (none for
  // unanswered ones).
  std::vector<Clock::time_point> ReplyTimes() const {
    std::lock_guard lock(m_mutex);
    return m_replyTimes;
  }
  int ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_peers.size());
  }
  bool ClosedByTool(int connection) const {
    std::lock_guard lock(m_mutex);
    return m_peers.at(static_cast<std::size_t>(connection)).closedByTool;
  }
  bool WaitUntil(const std::function<bool()>& condition, int ms = 3000) const {
    return DialogDriver::WaitUntil(condition, ms);
  }

private:
  struct Peer {
    Bytes pending;
    bool closedByTool = false;
  };

  void Respond(std::size_t connection, kelvane::test::PeerSocket s, const Bytes& request) {
    Answer answer;
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back({request, static_cast<int>(connection), Clock::now()});
      if (!m_script.empty()) {
        answer = m_script.front();
        m_script.pop_front();
      }
    }
    if (answer.kind == Answer::Silent) return;
    if (answer.kind == Answer::Close) {
      CloseConnection(connection);
      return;
    }
    if (m_beforeReply) m_beforeReply();
    const Bytes reply = answer.make(request);
    std::size_t sent = 0;
    for (std::size_t piece : answer.pieces) {
      kelvane::test::SendAll(s, reply.data() + sent, piece);
      sent += piece;
      std::this_thread::sleep_for(30ms);
    }
    // Taken before the last piece goes out: the tool cannot have the whole reply any earlier,
    // so the pause measured from here is never longer than the one the tool made.
    const Clock::time_point replied = Clock::now();
    kelvane::test::SendAll(s, reply.data() + sent, reply.size() - sent);
    std::lock_guard lock(m_mutex);
    m_replyTimes.push_back(replied);
  }

  void Accepted(std::size_t, kelvane::test::PeerSocket) override {
    std::lock_guard lock(m_mutex);
    m_peers.emplace_back();
  }
  void Received(std::size_t connection, kelvane::test::PeerSocket s, const char* data, std::size_t size) override {
    Bytes& pending = m_peers[connection].pending;  // only this thread adds peers
    pending.append(data, size);
    while (IsOpen(connection) && pending.size() >= 12) {
      const Bytes request = pending.substr(0, 12);
      pending.erase(0, 12);
      Respond(connection, s, request);
    }
  }
  void Closed(std::size_t connection) override {
    std::lock_guard lock(m_mutex);
    m_peers[connection].closedByTool = true;
  }

  mutable std::mutex m_mutex;
  const std::function<void()> m_beforeReply;
  std::deque<Answer> m_script;
  std::vector<Peer> m_peers;
  std::vector<Request> m_requests;
  std::vector<Clock::time_point> m_replyTimes;
};

// A PCS that, from the moment it accepts a connection, sends zero bytes on it without pause
// for as long as the connection lasts (at most 20 seconds), whatever it is sent. Each
// connection's flood ends before its socket is closed.
class FloodingPcs : public kelvane::test::ServedListener {
public:
  explicit FloodingPcs(const char* address) : ServedListener(address, kelvane::test::kPcsPort) { Start(); }
  ~FloodingPcs() override {
    Stop();
    for (Flood& f : m_floods) End(f);
  }

private:
  struct Flood {
    std::unique_ptr<std::atomic<bool>> stop;
    std::thread thread;
  };

  static void End(Flood& f) {
    *f.stop = true;
    if (f.thread.joinable()) f.thread.join();
  }
  void Accepted(std::size_t, kelvane::test::PeerSocket s) override {
    auto stop = std::make_unique<std::atomic<bool>>(false);
    std::atomic<bool>* const stopped = stop.get();
    m_floods.push_back({std::move(stop), std::thread([s, stopped] {
                          const std::vector<char> zeros(4096, 0);
                          for (const auto end = Clock::now() + 20s; !*stopped && Clock::now() < end;) {
                            const long n = kelvane::test::SendNow(s, zeros.data(), zeros.size());
                            if (n < 0) break;
                            if (n == 0) std::this_thread::sleep_for(2ms);
                          }
                        })});
  }
  void Received(std::size_t, kelvane::test::PeerSocket, const char*, std::size_t) override {}
  void Closed(std::size_t connection) override { End(m_floods.at(connection)); }

  std::vector<Flood> m_floods;  // one a connection; only the serving thread adds to it
};

// The request that the pair (register, value) must produce, by the Modbus frame layout.
Bytes Frame(int reg, int value) {
  return Hex({0, 0, 0, 0, 0, 6, 1, 6, (reg >> 8) & 0xFF, reg & 0xFF, (value >> 8) & 0xFF, value & 0xFF});
}

// What the messages of a failure that closed the link add.
const QString kLinkClosed =
    QStringLiteral(". The connection to the PCS has been closed: press Connect before the next batch.");

struct Outcome {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  double seconds = 0;       // from the press until the message box appeared
  Clock::time_point shown;  // when the message box was seen
};

// Every test runs in a folder of its own (for default.ini) and starts with no link.
class BatchSetting : public kelvane::test::NoLinkInOwnFolder {
protected:
  static void Connect(DialogDriver& drv, const char* address) {
    drv.SetIp(IDC_BATCH_PCS_IP, address);
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    ASSERT_TRUE(g_pcsLink.IsOpen());
  }
  // Presses "Batch setting" and returns its one message.
  static Outcome Press(DialogDriver& drv) {
    Outcome outcome;
    const auto start = Clock::now();
    int boxes = 0;
    drv.OnBox([&](ModalBox& box) {
      outcome.shown = Clock::now();
      outcome.seconds = std::chrono::duration<double>(outcome.shown - start).count();
      outcome.text = box.text;
      outcome.icon = box.icon;
      ++boxes;
    });
    drv.Click(IDC_BATCH_SETTING);
    EXPECT_EQ(boxes, 1);
    return outcome;
  }
};

TEST_F(BatchSetting, EachPairReachesThePcsAsItsFrameWithAPauseAfterEachConfirmedReply) {
  ScriptedPcs pcs("127.0.30.1");
  ASSERT_TRUE(pcs.Listening());
  // CR LF and LF line ends, text behind numbers, signs, the ends of the range; 0x1A ends the
  // file, so the pair behind it is never read.
  WriteBatchFile(
      "300\r\n1000\r\n4464\n7\n  +5 kW\r\n100 kW\n0\n0\n4101\n65535\x1A"
      "9\n9\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  Outcome outcome;
  drv.Run([&] {
    Connect(drv, "127.0.30.1");
    outcome = Press(drv);
  });
  EXPECT_EQ(outcome.text, "Parameter setting complete");
  EXPECT_EQ(outcome.icon, QMessageBox::Warning);
  const std::vector<Bytes> expected{
      Hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x01, 0x2C, 0x03, 0xE8}),
      Frame(0x1170, 7),
      Frame(5, 100),
      Frame(0, 0),
      Frame(4101, 65535),
  };
  EXPECT_EQ(pcs.RequestBytes(), expected);
  EXPECT_EQ(pcs.ConnectionCount(), 1);

  // Requests strictly alternate with replies, and each confirmed reply is followed by at
  // least 100 ms before the next request (or the final message).
  const auto requests = pcs.Requests();
  const auto replies = pcs.ReplyTimes();
  ASSERT_EQ(replies.size(), requests.size());
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_GE(requests[i].at - replies[i - 1], 100ms) << i;
  }
  // The last confirmed reply has its pause too, before the final message. Its request had
  // arrived before the reply went out, and the box is stamped once seen, so this figure is
  // never shorter than the pause.
  ASSERT_FALSE(requests.empty());
  EXPECT_GE(outcome.shown - requests.back().at, 100ms);
}

TEST_F(BatchSetting, FailureCodeOfTheReplyNamesTheFailure) {
  struct Case {
    const char* what;
    Answer answer;
    const char* message;
  };
  const Case cases[] = {
      {"byte 2 is 0xF0", Refusal(0xF0), "PCS is not in remote mode"},
      {"byte 2 is 0x02", Refusal(0x02), "4101Wrong register"},
      {"byte 2 is 0x03", Refusal(0x03), "4101Exeeding data range"},
      {"byte 2 is another code", Refusal(0x07), "Parameter setting failed"},
      {"byte 2 is zero, as in a standard reply", Refusal(0x00), "Parameter setting failed"},
      {"exception reply, illegal data address", Exception(0x02), "4101Wrong register"},
      {"exception reply, illegal data value", Exception(0x03), "4101Exeeding data range"},
      {"exception reply, another code", Exception(0x04), "Parameter setting failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPcs pcs("127.0.30.3", {c.answer});
    ASSERT_TRUE(pcs.Listening());
    WriteBatchFile("4101\n5\n4102\n6\n");
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    Outcome outcome;
    drv.Run([&] {
      Connect(drv, "127.0.30.3");
      outcome = Press(drv);
      EXPECT_TRUE(g_pcsLink.IsOpen());
      EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    });
    EXPECT_EQ(outcome.text, QString::fromUtf8(c.message));
    EXPECT_EQ(outcome.icon, QMessageBox::Warning);
    EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes>{Frame(4101, 5)});
    EXPECT_FALSE(pcs.ClosedByTool(0));
    g_pcsLink.Close();
  }
}

TEST_F(BatchSetting, RepliesThatEchoTheValueConfirmHoweverTheyArrive) {
  struct Case {
    const char* what;
    Answer answer;
  };
  const Case cases[] = {
      {"every byte but 10-11 differs, byte 2 holds a failure code", ReplyWith([](const Bytes& r) {
         Bytes b = Hex({0xAB, 0xCD, 0xF0, 0x02, 0x00, 0x06, 0x7E, 0x10, 0xFF, 0xFF});
         return b + r.substr(10, 2);
       })},
      {"in three pieces", ReplyWith([](const Bytes& r) { return r; }, {3, 4})},
      {"in two pieces, split behind the header", ReplyWith([](const Bytes& r) { return r; }, {7})},
      {"one byte at a time", ReplyWith([](const Bytes& r) { return r; }, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
      {"followed by stray bytes", ReplyWith([](const Bytes& r) {
         return r + Hex({0, 0, 0});
       })},
      // Whatever the length field says; what follows the 12 bytes is dropped before the next request.
      {"length field 7", EchoWithLength(7)},
      {"length field 5", EchoWithLength(5)},
      {"length field 0", EchoWithLength(0)},
      {"length field 255", EchoWithLength(255)},
      {"a 262-byte frame", EchoWithLength(256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPcs pcs("127.0.30.4", {c.answer});
    ASSERT_TRUE(pcs.Listening());
    WriteBatchFile("4101\n1000\n4102\n6\n");
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    Outcome outcome;
    drv.Run([&] {
      Connect(drv, "127.0.30.4");
      outcome = Press(drv);
    });
    EXPECT_EQ(outcome.text, "Parameter setting complete");
    EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes>{Frame(4101, 1000), Frame(4102, 6)}));
    g_pcsLink.Close();
  }
}

TEST_F(BatchSetting, MissingLostOrInvalidReplyStopsTheBatchAndClosesTheLink) {
  struct Case {
    const char* what;
    Answer answer;
    const char* message;
    bool waitsOut;  // the message comes only when the 2 seconds are over
  };
  const Case cases[] = {
      {"no reply", SilentPcs(), "No reply from PCS (register 4101)", true},
      {"only the header of a reply", ReplyWith([](const Bytes& r) { return r.substr(0, 7); }),
       "No reply from PCS (register 4101)", true},
      {"the PCS closes the link", ClosingPcs(), "Connection to PCS lost (register 4101)", false},
      // Nothing more is to come, but only the length field says so.
      {"a whole frame too short to echo a value", Fixed(Hex({0, 0, 0, 0, 0, 2, 1, 6})),
       "Invalid reply from PCS (register 4101)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPcs pcs("127.0.30.5", {c.answer});
    ASSERT_TRUE(pcs.Listening());
    WriteBatchFile("4101\n5\n4102\n6\n");
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    Outcome first, second;
    drv.Run([&] {
      Connect(drv, "127.0.30.5");
      first = Press(drv);
      // Nothing is sent or read on that link again: the next press has no link.
      EXPECT_FALSE(g_pcsLink.IsOpen());
      second = Press(drv);
      EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
      EXPECT_TRUE(pcs.WaitUntil([&] { return pcs.ClosedByTool(0) || c.answer.kind == Answer::Close; }));
    });
    EXPECT_EQ(first.text, QString::fromUtf8(c.message) + kLinkClosed);
    EXPECT_EQ(first.icon, QMessageBox::Warning);
    // The reply wait is 2 seconds from the send. The press is stamped before the send and
    // the box once seen, so the figure is never shorter than the wait; 0.7 s of room above.
    if (c.waitsOut) {
      EXPECT_GE(first.seconds, 2.0);
    }
    EXPECT_LT(first.seconds, c.waitsOut ? 2.7 : 1.5);
    EXPECT_EQ(second.text, "Not connected to PCS: press Connect first.");
    EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes>{Frame(4101, 5)});
  }
}

TEST_F(BatchSetting, PcsThatSendsWithoutPauseEndsTheBatchWithinTheReplyWait) {
  FloodingPcs pcs("127.0.30.10");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile("4101\n5\n4102\n6\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  Outcome outcome;
  drv.Run([&] {
    Connect(drv, "127.0.30.10");
    DialogDriver::WaitUntil([] { return false; }, 300);  // the flood fills the link meanwhile
    outcome = Press(drv);
  });
  // What is waiting is dropped, at most one receive buffer of it; the next 12 bytes are the
  // reply, whose byte 2 gives no known failure code.
  EXPECT_EQ(outcome.text, "Parameter setting failed");
  EXPECT_LT(outcome.seconds, 3.0);
  g_pcsLink.Close();
}

// Standard error, as the trace writes it, while `body` runs.
std::string CaptureStandardError(const std::function<void()>& body) {
  ::testing::internal::CaptureStderr();
  body();
  return ::testing::internal::GetCapturedStderr();
}

// A PCS flooding the link: before the request, the bytes dropped as stale are at most one
// receive buffer of the link, however much more keeps coming.
TEST_F(BatchSetting, BytesDroppedBeforeARequestAreAtMostOneReceiveBuffer) {
  FloodingPcs pcs("127.0.30.13");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile("4101\n5\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  int receiveBuffer = 0;
  std::string trace;
  drv.Run([&] {
    Connect(drv, "127.0.30.13");
    socklen_t size = sizeof receiveBuffer;
    ASSERT_EQ(::getsockopt(g_pcsLink.Handle(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&receiveBuffer), &size),
              0);
    DialogDriver::WaitUntil([] { return false; }, 300);  // the flood fills the link meanwhile
    trace::SetEnabled(true);
    trace = CaptureStandardError([&] { Press(drv); });
    trace::SetEnabled(false);
  });
  g_pcsLink.Close();
  // The dropped bytes are the stale lines before the request's "sent" line.
  long dropped = 0;
  bool requestSeen = false;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < trace.size() && !requestSeen;) {
    const std::size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string line = trace.substr(at, end - at);
    at = end + 1;
    requestSeen = line.find(" sent 12 bytes") != std::string::npos;
    const std::size_t stale = line.find("(stale, dropped)");
    const std::size_t received = line.find(" received ");
    if (stale != std::string::npos && received != std::string::npos) {
      dropped += std::atol(line.c_str() + received + 10);
      ++lines;
    }
  }
  ASSERT_TRUE(requestSeen) << trace.substr(0, 2000);
  EXPECT_GT(lines, 0u);
  EXPECT_GT(dropped, 0);
  EXPECT_LE(dropped, receiveBuffer);
}

// While a batch runs it shows a smooth bar in the Batch group, whose range is the file's
// pairs (counted before the first request) and whose position is the number confirmed; the bar is gone when the
// final message comes. Meanwhile the dialog repaints but takes no click.
TEST_F(BatchSetting, ProgressBarFollowsThePairsAndTheDialogStaysAlive) {
  struct Snapshot {
    int bars = 0;
    int minimum = -1, maximum = -1, value = -1;
    bool visible = false, smooth = false, inBatchGroup = false;
    QStringList overlapped;
  };
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  std::vector<Snapshot> snapshots;  // on the user-interface thread only
  const auto take = [&] {
    Snapshot s;
    QWidget* window = dlg.GetDialogWindow();
    const auto bars = window->findChildren<QProgressBar*>();
    s.bars = static_cast<int>(bars.size());
    if (bars.size() == 1) {
      QProgressBar* bar = bars[0];
      s.minimum = bar->minimum();
      s.maximum = bar->maximum();
      s.value = bar->value();
      s.visible = bar->isVisible();
      s.smooth = bar->property("kelvaneSmooth").toBool();
      for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->title() == "Batch") s.inBatchGroup = g->geometry().contains(bar->geometry());
      s.overlapped = kelvane::test::ControlsOverlapping(window, bar->geometry(), bar);
    }
    snapshots.push_back(s);
  };
  std::atomic<int> taken{0};
  // Before each reply the PCS has the dialog's thread look at the bar, and waits for it.
  ScriptedPcs pcs("127.0.30.11", {}, [&] {
    const int want = taken + 1;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          take();
          ++taken;
        },
        Qt::QueuedConnection);
    for (const auto end = Clock::now() + 3s; taken < want && Clock::now() < end;) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile(kelvane::test::IniPairs({{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
  Outcome outcome;
  int paints = 0, presses = 0;
  drv.Run([&] {
    Connect(drv, "127.0.30.11");
    kelvane::test::HandlerEventLog events(dlg.GetDialogWindow(), drv.Widget(IDC_ACTIVITY));
    kelvane::test::QueueExpose(dlg.GetDialogWindow());
    kelvane::test::QueueClick(drv.Widget(IDC_ACTIVITY));
    events.Mark();
    drv.OnBox([&](ModalBox& box) {
      outcome.text = box.text;
      take();
    });
    drv.Click(IDC_BATCH_SETTING);
    paints = events.paints;
    presses = events.presses;
  });
  EXPECT_EQ(outcome.text, "Parameter setting complete");
  EXPECT_GE(paints, 1);
  EXPECT_EQ(presses, 0);
  ASSERT_EQ(snapshots.size(), 6u);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const Snapshot& s = snapshots[static_cast<std::size_t>(k - 1)];
    ASSERT_EQ(s.bars, 1);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.maximum, 5);    // the file's pairs, counted before the first request
    EXPECT_EQ(s.value, k - 1);  // pairs confirmed so far
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.smooth);
    EXPECT_TRUE(s.inBatchGroup);
    EXPECT_EQ(s.overlapped, QStringList{});
  }
  EXPECT_EQ(snapshots.back().bars, 0);  // gone by the final message
  EXPECT_EQ(pcs.Requests().size(), 5u);
}

TEST_F(BatchSetting, LongRegisterLinesAreShownCutShort) {
  const QByteArray longLine = "4101" + QByteArray(2000, 'x');  // text behind the number
  ScriptedPcs pcs("127.0.30.12", {Refusal(0x02), SilentPcs()});
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  Outcome refused, unanswered;
  drv.Run([&] {
    Connect(drv, "127.0.30.12");
    WriteBatchFile(longLine + "\n5\n");
    refused = Press(drv);
    unanswered = Press(drv);
  });
  const QString shown = "4101" + QString(28, QLatin1Char('x')) + QChar(0x2026);
  EXPECT_EQ(refused.text, shown + "Wrong register");
  EXPECT_EQ(unanswered.text, "No reply from PCS (register " + shown + ")" + kLinkClosed);
  EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes>{Frame(4101, 5), Frame(4101, 5)}));
}

TEST_F(BatchSetting, SecondPressWritesTheWholeFileAgainOverTheSameLink) {
  ScriptedPcs pcs("127.0.30.6");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile("10\n1\n11\n2\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Connect(drv, "127.0.30.6");
    EXPECT_EQ(Press(drv).text, "Parameter setting complete");
    EXPECT_EQ(Press(drv).text, "Parameter setting complete");
  });
  EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes>{Frame(10, 1), Frame(11, 2), Frame(10, 1), Frame(11, 2)}));
  for (const auto& r : pcs.Requests()) EXPECT_EQ(r.connection, 0);
  EXPECT_EQ(pcs.ConnectionCount(), 1);
}

TEST_F(BatchSetting, FilesWithoutAFaultAreWrittenToTheirEnd) {
  struct Case {
    const char* what;
    QByteArray content;
    std::vector<Bytes> requests;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"blank lines behind the last pair", "1\n2\n3\n4\n\n \r\n", {Frame(1, 2), Frame(3, 4)}},
      {"a last line without line end", "1\n2\n3\n4", {Frame(1, 2), Frame(3, 4)}},
  };
  ScriptedPcs pcs("127.0.30.7");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Connect(drv, "127.0.30.7");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::size_t before = pcs.Requests().size();
      WriteBatchFile(c.content);
      EXPECT_EQ(Press(drv).text, "Parameter setting complete");
      const auto all = pcs.RequestBytes();
      EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.requests);
    }
  });
}

QByteArray SessionLogText() {
  QFile log(sessionlog::Path());
  return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// A fault anywhere in the file is found before the first request: one message names the
// file, the line and the fault, nothing reaches the PCS, and the link stays open.
TEST_F(BatchSetting, AFaultInTheFileSendsNothingAndNamesItsLine) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* message;
  };
  const auto file = [](QByteArray content) { return [content] { WriteBatchFile(content); }; };
  [[maybe_unused]] const auto replaceWith = [](std::function<bool()> make) {
    return [make] {
      QFile::remove(QStringLiteral("default.ini"));
      ASSERT_TRUE(make());
    };
  };
  const Case cases[] = {
      {"no number", file("10\n1\n11\n2\n12\nabc\n"), "default.ini line 6: no number"},
      {"a blank line", file("10\n1\n\n11\n2\n"), "default.ini line 3: no number"},
      {"a value beyond 16 bits", file("10\n1\n4101\n5\n4102\n7\n4103\n70000\n"),
       "default.ini line 8: 70000 is outside 0..65535"},
      {"a negative value", file("10\n-1\n"), "default.ini line 2: -1 is outside 0..65535"},
      {"an unpaired last register", file("10\n1\n11\n2\n12\n3\n13\n4\n14\n5\n4105\n"),
       "default.ini line 11: register 4105 has no value line"},
#ifndef _WIN32  // a device and a FIFO in the file system are POSIX's
      {"a link to /dev/zero",
       replaceWith([] { return QFile::link(QStringLiteral("/dev/zero"), QStringLiteral("default.ini")); }),
       "default.ini is not a regular file"},
      {"a FIFO that no one writes to", replaceWith([] { return ::mkfifo("default.ini", 0600) == 0; }),
       "default.ini is not a regular file"},
#endif
      {"a line of 10 MB", file("10\n1\n" + QByteArray(10 << 20, '5') + "\n2\n"),
       "default.ini line 3: longer than 4096 bytes"},
      {"a number run on into digits", file("10\n1\n41l8\n518\n"), "default.ini line 3: \"41l8\" is not a number"},
      {"200 MB of pairs", [] { WriteBatchFile(QByteArray("4100\n500\n").repeated((200 << 20) / 9)); },
       "default.ini line 131073: more than 65536 pairs"},
  };
  ScriptedPcs pcs("127.0.30.10");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Connect(drv, "127.0.30.10");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.arrange();
      const long long before = kelvane::test::ResidentBytes();
      const Outcome outcome = Press(drv);
      EXPECT_EQ(outcome.text, c.message);
      EXPECT_EQ(outcome.icon, QMessageBox::Warning);
      // Read with bounded memory, if at all: 65,536 pairs fit in 16 MiB, also with the
      // sanitizers' red zones around every allocation.
      EXPECT_LT(kelvane::test::ResidentBytes() - before, 16LL << 20);
      EXPECT_TRUE(pcs.RequestBytes().empty());
      EXPECT_TRUE(g_pcsLink.IsOpen());
      QFile::remove(QStringLiteral("default.ini"));
    }
    // The mended file goes out over the same link.
    WriteBatchFile("10\n1\n11\n2\n");
    EXPECT_EQ(Press(drv).text, "Parameter setting complete");
  });
  EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes>{Frame(10, 1), Frame(11, 2)}));
  EXPECT_EQ(pcs.ConnectionCount(), 1);
  EXPECT_TRUE(SessionLogText().contains(
      "batch on PCS 127.0.30.10: nothing written, default.ini line 8: 70000 is outside 0..65535"));
}

TEST_F(BatchSetting, FileThatCannotBeOpenedSendsNothingAndKeepsTheLink) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  CStdioFile holder;  // another holder of the file keeps it from being opened
  const Case cases[] = {
      {"no file", [] { QFile::remove(QStringLiteral("default.ini")); }},
      {"a folder of that name", [] { QDir().mkdir(QStringLiteral("default.ini")); }},
      {"the file is open elsewhere",
       [&] {
         WriteBatchFile("1\n2\n");
         ASSERT_TRUE(holder.Open(QStringLiteral("default.ini")));
       }},
  };
  ScriptedPcs pcs("127.0.30.8");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Connect(drv, "127.0.30.8");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.arrange();
      const Outcome outcome = Press(drv);
      EXPECT_EQ(outcome.text, "No database added");
      EXPECT_EQ(outcome.icon, QMessageBox::Warning);
      QDir().rmdir(QStringLiteral("default.ini"));
    }
    EXPECT_TRUE(pcs.RequestBytes().empty());
    // The link is still there: once the file can be read, the batch runs over it.
    holder.Close();
    WriteBatchFile("7\n8\n");
    EXPECT_EQ(Press(drv).text, "Parameter setting complete");
  });
  EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes>{Frame(7, 8)});
  EXPECT_EQ(pcs.ConnectionCount(), 1);
}

TEST_F(BatchSetting, WithoutAnOpenLinkNothingIsReadOrSent) {
  ScriptedPcs pcs("127.0.30.9");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile("1\n2\n");
  // A socket that is not the link but whose number the link socket might hold, as after
  // the link's handle was closed and the number handed out again.
  const kelvane::test::PeerSocket other = kelvane::test::ConnectTcp("127.0.30.9", kelvane::test::kPcsPort);
  ASSERT_NE(other, kelvane::test::kNoPeerSocket);

  struct Case {
    const char* what;
    winsock::SOCKET link;
  };
  const Case cases[] = {
      {"never connected", 0}, {"no socket", winsock::INVALID_SOCKET}, {"another socket's number", other}};
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDlgItem(IDC_BATCH_SETTING)->EnableWindow(TRUE);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      g_pcsLink.Replace(c.link);
      const Outcome outcome = Press(drv);
      EXPECT_EQ(outcome.text, "Not connected to PCS: press Connect first.");
      EXPECT_EQ(outcome.icon, QMessageBox::Warning);
      EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    }
  });
  g_pcsLink.Replace(0);
  EXPECT_FALSE(pcs.WaitUntil([&] { return !pcs.RequestBytes().empty(); }, 200));
  kelvane::test::CloseSocket(other);
}

}  // namespace
