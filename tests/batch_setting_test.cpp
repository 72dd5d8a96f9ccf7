// "Batch setting": the pairs of .//default.ini written over the PCS link as Modbus TCP
// write-single-register requests, judged on the PCS's replies, and the one message that
// ends each press. The PCS is a scripted peer on its own thread that answers each request
// as the test says (by default with the echo that confirms it).
#include "support/QtPrinting.h"
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/PcsLink.h"
#include "platform/File.h"
#include "support/DialogDriver.h"
#include "support/TestNamespace.h"
#include "support/TestSockets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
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
Answer Fixed(Bytes bytes) { return ReplyWith([bytes](const Bytes&) { return bytes; }); }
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

  ScriptedPcs(const char* address, std::vector<Answer> script = {})
      : ServedListener(address, kelvane::test::kPcsPort), m_script(script.begin(), script.end()) {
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
  // When the last byte of each reply went out, in request order (none for unanswered ones).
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

  void Respond(std::size_t connection, int fd, const Bytes& request) {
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
    const Bytes reply = answer.make(request);
    std::size_t sent = 0;
    for (std::size_t piece : answer.pieces) {
      ::send(fd, reply.data() + sent, piece, MSG_NOSIGNAL);
      sent += piece;
      std::this_thread::sleep_for(30ms);
    }
    ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    std::lock_guard lock(m_mutex);
    m_replyTimes.push_back(Clock::now());
  }

  void Accepted(std::size_t, int) override {
    std::lock_guard lock(m_mutex);
    m_peers.emplace_back();
  }
  void Received(std::size_t connection, int fd, const char* data, std::size_t size) override {
    Bytes& pending = m_peers[connection].pending;  // only this thread adds peers
    pending.append(data, size);
    while (IsOpen(connection) && pending.size() >= 12) {
      const Bytes request = pending.substr(0, 12);
      pending.erase(0, 12);
      Respond(connection, fd, request);
    }
  }
  void Closed(std::size_t connection) override {
    std::lock_guard lock(m_mutex);
    m_peers[connection].closedByTool = true;
  }

  mutable std::mutex m_mutex;
  std::deque<Answer> m_script;
  std::vector<Peer> m_peers;
  std::vector<Request> m_requests;
  std::vector<Clock::time_point> m_replyTimes;
};

// The request that the pair (register, value) must produce, by the Modbus frame layout.
Bytes Frame(int reg, int value) {
  return Hex({0, 0, 0, 0, 0, 6, 1, 6, (reg >> 8) & 0xFF, reg & 0xFF, (value >> 8) & 0xFF, value & 0xFF});
}

struct Outcome {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  double seconds = 0;  // from the press until the message box appeared
  Clock::time_point shown;  // when the message box was seen
};

// Every test runs in a folder of its own (for default.ini) and starts with no link.
class BatchSetting : public kelvane::test::NoLinkInOwnFolder {
protected:
  static void Connect(DialogDriver& drv, const char* address) {
    drv.SetIp(1015, address);
    drv.Click(1016);
    ASSERT_TRUE(drv.IsEnabled(1017));
    ASSERT_TRUE(pcs::IsLinkOpen());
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
    drv.Click(1017);
    EXPECT_EQ(boxes, 1);
    return outcome;
  }
};

TEST_F(BatchSetting, EachPairReachesThePcsAsItsFrameWithAPauseAfterEachConfirmedReply) {
  ScriptedPcs pcs("127.0.30.1");
  ASSERT_TRUE(pcs.Listening());
  // CR LF and LF line ends, text behind numbers, signs, blank and letter lines, register
  // numbers beyond 16 bits; 0x1A ends the file, so the pair behind it is never read.
  WriteBatchFile("300\r\n1000\r\n70000\n7\n  +5 kW\r\n100 kW\n\nabc\n4101\n65535\x1A" "9\n9\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  Outcome outcome;
  drv.Run([&] {
    Connect(drv, "127.0.30.1");
    outcome = Press(drv);
  });
  EXPECT_EQ(outcome.text, "Parameter setting complete");
  EXPECT_EQ(outcome.icon, QMessageBox::Warning);
  const std::vector<Bytes> expected {
      Hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x01, 0x2C, 0x03, 0xE8}),
      Frame(0x1170, 7), Frame(5, 100), Frame(0, 0), Frame(4101, 65535),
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

TEST_F(BatchSetting, ValuesOutsideSixteenBitsAreSentButNeverConfirmed) {
  struct Case {
    const char* valueLine;
    int sent;
  };
  const Case cases[] = {{"65536", 0x0000}, {"-1", 0xFFFF}};
  ScriptedPcs pcs("127.0.30.2");
  ASSERT_TRUE(pcs.Listening());
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    Connect(drv, "127.0.30.2");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.valueLine);
      const std::size_t before = pcs.Requests().size();
      WriteBatchFile(QByteArray("300\n") + c.valueLine + "\n301\n5\n");
      // The echo carries the low 16 bits, which never equal the whole number.
      EXPECT_EQ(Press(drv).text, "Parameter setting failed");
      const auto requests = pcs.RequestBytes();
      ASSERT_EQ(requests.size(), before + 1);  // the batch stopped at that pair
      EXPECT_EQ(requests.back(), Frame(300, c.sent));
    }
    EXPECT_TRUE(pcs::IsLinkOpen());  // a refused pair leaves the link as it is
  });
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
      EXPECT_TRUE(pcs::IsLinkOpen());
      EXPECT_TRUE(drv.IsEnabled(1017));
    });
    EXPECT_EQ(outcome.text, QString::fromUtf8(c.message));
    EXPECT_EQ(outcome.icon, QMessageBox::Warning);
    EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes> {Frame(4101, 5)});
    EXPECT_FALSE(pcs.ClosedByTool(0));
    pcs::CloseLink();
  }
}

TEST_F(BatchSetting, RepliesThatEchoTheValueConfirmHoweverTheyArrive) {
  struct Case {
    const char* what;
    Answer answer;
  };
  const Case cases[] = {
      {"every byte but 10-11 differs, byte 2 holds a failure code",
       ReplyWith([](const Bytes& r) {
         Bytes b = Hex({0xAB, 0xCD, 0xF0, 0x02, 0x00, 0x06, 0x7E, 0x10, 0xFF, 0xFF});
         return b + r.substr(10, 2);
       })},
      {"in three pieces", ReplyWith([](const Bytes& r) { return r; }, {3, 4})},
      {"in two pieces, split behind the header", ReplyWith([](const Bytes& r) { return r; }, {7})},
      {"one byte at a time", ReplyWith([](const Bytes& r) { return r; }, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
      {"followed by stray bytes", ReplyWith([](const Bytes& r) { return r + Hex({0, 0, 0}); })},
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
    EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes> {Frame(4101, 1000), Frame(4102, 6)}));
    pcs::CloseLink();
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
      {"length field 0", ReplyWith([](const Bytes& r) { return r.substr(0, 4) + Hex({0, 0}) + r.substr(6); }),
       "Invalid reply from PCS (register 4101)", false},
      {"length field 255", ReplyWith([](const Bytes& r) { return r.substr(0, 4) + Hex({0, 255}) + r.substr(6); }),
       "Invalid reply from PCS (register 4101)", false},
      {"a whole frame too short to echo a value", Fixed(Hex({0, 0, 0, 0, 0, 2, 1, 6})),
       "Invalid reply from PCS (register 4101)", false},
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
      EXPECT_FALSE(pcs::IsLinkOpen());
      second = Press(drv);
      EXPECT_TRUE(drv.IsEnabled(1017));
      EXPECT_TRUE(pcs.WaitUntil([&] { return pcs.ClosedByTool(0) || c.answer.kind == Answer::Close; }));
    });
    EXPECT_EQ(first.text, QString::fromUtf8(c.message));
    EXPECT_EQ(first.icon, QMessageBox::Warning);
    // The reply wait is 2 seconds from the send. The press is stamped before the send and
    // the box once seen, so the figure is never shorter than the wait; 0.7 s of room above.
    if (c.waitsOut) {
      EXPECT_GE(first.seconds, 2.0);
    }
    EXPECT_LT(first.seconds, c.waitsOut ? 2.7 : 1.5);
    EXPECT_EQ(second.text, "Not connected to PCS: press Connect first.");
    EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes> {Frame(4101, 5)});
  }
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
  EXPECT_EQ(pcs.RequestBytes(), (std::vector<Bytes> {Frame(10, 1), Frame(11, 2), Frame(10, 1), Frame(11, 2)}));
  for (const auto& r : pcs.Requests()) EXPECT_EQ(r.connection, 0);
  EXPECT_EQ(pcs.ConnectionCount(), 1);
}

TEST_F(BatchSetting, UnpairedOrMissingLinesEndTheBatchAsComplete) {
  struct Case {
    const char* what;
    QByteArray content;
    std::vector<Bytes> requests;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"three lines", "1\n2\n3\n", {Frame(1, 2)}},
      {"a blank line behind the last pair", "1\n2\n3\n4\n\n", {Frame(1, 2), Frame(3, 4)}},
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
  EXPECT_EQ(pcs.RequestBytes(), std::vector<Bytes> {Frame(7, 8)});
  EXPECT_EQ(pcs.ConnectionCount(), 1);
}

TEST_F(BatchSetting, WithoutAnOpenLinkNothingIsReadOrSent) {
  ScriptedPcs pcs("127.0.30.9");
  ASSERT_TRUE(pcs.Listening());
  WriteBatchFile("1\n2\n");
  // A socket that is not the link but whose number the link socket might hold, as after
  // the link's handle was closed and the number handed out again.
  const int other = kelvane::test::ConnectTcp("127.0.30.9", kelvane::test::kPcsPort);
  ASSERT_GE(other, 0);

  struct Case {
    const char* what;
    winsock::SOCKET link;
  };
  const Case cases[] = {{"never connected", 0}, {"no socket", winsock::INVALID_SOCKET}, {"another socket's number", other}};
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    dlg.GetDlgItem(1017)->EnableWindow(TRUE);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      g_pcsLink = c.link;
      const Outcome outcome = Press(drv);
      EXPECT_EQ(outcome.text, "Not connected to PCS: press Connect first.");
      EXPECT_EQ(outcome.icon, QMessageBox::Warning);
      EXPECT_TRUE(drv.IsEnabled(1017));
    }
  });
  g_pcsLink = 0;
  EXPECT_FALSE(pcs.WaitUntil([&] { return !pcs.RequestBytes().empty(); }, 200));
  ::close(other);
}

}  // namespace
