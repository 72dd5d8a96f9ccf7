// "Choose firmware" and "UPDATE NOW" on the real dialog, streaming real files over real
// sockets to targets (plain blocking sockets from the device side, read on threads of their
// own) that compare every byte with the file.
//
// What goes on the wire is watched at the system call: this program has its own send(),
// which passes every call on and notes how many bytes each one took on which descriptor.
// The progress bar is watched through the events of the dialog window.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/DialogWindow.h"
#include "platform/SocketTestHooks.h"
#include "platform/StopSignals.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/LiveWindow.h"
#include "support/QtPrinting.h"
#include "support/SimProcess.h"
#include "support/TestNamespace.h"
#include "update/FirmwareStreaming.h"
#include "update/ServerSocket.h"

#include <gtest/gtest.h>
#include <QChildEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What send() took while recording: one entry per call that took bytes.
namespace wire {

struct Send {
  int fd;
  size_t bytes;
};
std::mutex mutex;
std::vector<Send> sends;
std::atomic<bool> recording{false};

std::vector<Send> Take() {
  std::lock_guard lock(mutex);
  return std::exchange(sends, {});
}

}  // namespace wire

// Every send() of this program comes here first.
extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  using Call = ssize_t (*)(int, const void*, size_t, int);
  static const Call next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "send"));
  const ssize_t n = next(fd, buffer, length, flags);
  if (n > 0 && wire::recording) {
    const int error = errno;
    {
      std::lock_guard lock(wire::mutex);
      wire::sends.push_back({fd, static_cast<size_t>(n)});
    }
    errno = error;
  }
  return n;
}

namespace {

using kelvane::test::DialogDriver;
using kelvane::test::kDeviceAddress;
using kelvane::test::kPcAddress;
using kelvane::test::ModalBox;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UINT kServerPort = 6000;
constexpr size_t kChunk = 4096;
const QString kTransferError = "Update failed: Binary file transfer error!";
// The caption of the message boxes: the file name of this test program.
const QString kAppName = "firmware_streaming_test";
const QStringList kSuccessLines = {"Binary file sent successful!",
                                   "Please wait HMI to enter home page, which indicates updating accomplished！"};

// A target: connects from the device side and, unless told not to read, reads on a thread of
// its own until the connection ends, or until it has `closeAfter` bytes and then closes
// (with a reset, as data is still waiting). A read gives up after 10 seconds.
class Target {
public:
  struct Options {
    bool read = true;
    size_t closeAfter = SIZE_MAX;
    int receiveBuffer = 0;  // 0: the system's
    size_t readSize = 64 * 1024;
    std::chrono::milliseconds readPause{0};  // before each read
    int segmentSize = 0;                     // the largest segment it takes; 0: the link's
    size_t replyAt = SIZE_MAX;               // once it has this many bytes, it sends `reply` (once)
    const char* reply = "";
  };
  Target() : Target(Options{}) {}
  explicit Target(Options options) : m_options(options) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval bound{10, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (options.receiveBuffer > 0)
      setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    if (options.segmentSize > 0)
      setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &options.segmentSize, sizeof options.segmentSize);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, kDeviceAddress, &from.sin_addr);
    inet_pton(AF_INET, kPcAddress, &to.sin_addr);
    to.sin_port = htons(kServerPort);
    bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    m_connected = connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (m_connected && options.read) m_reader = std::thread([this] { Read(); });
  }
  ~Target() {
    {
      std::lock_guard lock(m_mutex);
      if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);  // ends a read that waits
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) close(m_fd);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool Connected() const { return m_connected; }
  size_t Count() const { return m_count; }
  bool Ended() const { return m_ended; }
  // What has reached this side: read, or waiting in the socket to be read (when the reader
  // takes some in between, up to one read more).
  size_t Arrived() const {
    int waiting = 0;
    {
      std::lock_guard lock(m_mutex);
      if (m_fd >= 0) ioctl(m_fd, FIONREAD, &waiting);
    }
    return static_cast<size_t>(waiting) + m_count;
  }
  // When the latest bytes came.
  Clock::time_point LastRead() const { return Clock::time_point(Clock::duration(m_lastRead.load())); }
  // Waits (running the event loop) until `count` bytes have come.
  bool WaitFor(size_t count) const {
    return DialogDriver::WaitUntil([&] { return m_count >= count || m_ended; }, 10000) && m_count >= count;
  }
  QByteArray Bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }
  // How the stream from the tool ended: 0 for an orderly end, the errno value of a broken
  // connection (ECONNRESET for a reset); -1 while it goes on, or when this side closed it.
  int Ending() const { return m_ending; }
  // The state of its side of the connection (TCP_CLOSE_WAIT once the tool ended it in order
  // and nothing more came; TCP_CLOSE after a reset); -1 when this side has closed it.
  int State() const {
    std::lock_guard lock(m_mutex);
    tcp_info info{};
    socklen_t length = sizeof info;
    if (m_fd < 0 || getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return info.tcpi_state;
  }
  // Its reply went out and the tool's side acknowledged it: it waits there to be read.
  bool ReplyTaken() const {
    std::lock_guard lock(m_mutex);
    int unacknowledged = -1;
    return m_replied && m_fd >= 0 && ioctl(m_fd, TIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
  }
  // For a target that does not read: reads what is waiting until the connection ends.
  int ReadToEnd() {
    m_options.readPause = 0ms;
    Read();
    return m_ending;
  }

private:
  void Read() {
    std::vector<char> buffer(m_options.readSize);
    for (;;) {
      if (m_options.readPause.count()) std::this_thread::sleep_for(m_options.readPause);
      const size_t want = std::min(buffer.size(), m_options.closeAfter - m_count);
      const ssize_t n = recv(m_fd, buffer.data(), want, 0);
      if (n <= 0) {
        m_ending = n == 0 ? 0 : errno;
        break;
      }
      std::lock_guard lock(m_mutex);
      m_bytes.append(buffer.data(), n);
      m_count += static_cast<size_t>(n);
      m_lastRead = Clock::now().time_since_epoch().count();
      if (m_count >= m_options.replyAt && !m_replied) {
        ::send(m_fd, m_options.reply, std::strlen(m_options.reply), MSG_NOSIGNAL);
        m_replied = true;
      }
      if (m_count >= m_options.closeAfter) {
        const linger abort{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(m_fd);
        m_fd = -1;
        break;
      }
    }
    m_ended = true;
  }

  Options m_options;
  int m_fd = -1;
  bool m_connected = false;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  QByteArray m_bytes;
  std::atomic<size_t> m_count{0};
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_replied{false};
  std::atomic<int> m_ending{-1};
  std::atomic<Clock::rep> m_lastRead{0};
};

// The transfer progress bars that the dialog creates, and every position that they take.
class ProgressWatch : public QObject {
public:
  explicit ProgressWatch(QWidget* dialogWindow) { dialogWindow->installEventFilter(this); }

  struct Position {
    int value;
    int maximum;
  };
  int created = 0;
  std::vector<Position> positions;
  QRect geometry;
  bool visible = false;
  bool smooth = false;
  int id = 0;
  bool updateNowEnabled = true;  // button IDC_UPDATE_NOW at the first position
  QWidget* updateNow = nullptr;
  std::function<void(int)> onPosition;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ChildPolished) return false;
    auto* bar = qobject_cast<QProgressBar*>(static_cast<QChildEvent*>(event)->child());
    if (!bar || m_seen.contains(bar)) return false;
    m_seen << bar;
    ++created;
    connect(bar, &QProgressBar::valueChanged, this, [this, bar](int value) {
      if (positions.empty()) {
        geometry = bar->geometry();
        visible = bar->isVisible();
        smooth = bar->property("kelvaneSmooth").toBool();
        id = bar->property("kelvaneId").toInt();
        updateNowEnabled = updateNow && updateNow->isEnabled();
      }
      positions.push_back({value, bar->maximum()});
      if (onPosition) onPosition(value);
    });
    return false;
  }

private:
  QList<QPointer<QProgressBar>> m_seen;
};

QByteArray RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

QByteArray Sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// The sends of one transfer, per connection (its index in the server's list) and chunk: a
// send that crossed a 4096-byte boundary of its connection's stream is reported as an error.
struct WireChunk {
  int connection;
  size_t index;
  size_t bytes;
  bool operator==(const WireChunk&) const = default;
};
std::ostream& operator<<(std::ostream& out, const WireChunk& c) {
  return out << "{connection " << c.connection << ", chunk " << c.index << ", " << c.bytes << " bytes}";
}

// The descriptors of the server's connections, in the order of its list.
std::vector<int> ClientFds() {
  std::vector<int> fds;
  for (const auto& client : g_updateServer->m_clientList) fds.push_back(static_cast<int>(client->GetSocketHandle()));
  return fds;
}

// `fds`: the connections as they were listed before the sends (by default, as they are now).
std::vector<WireChunk> WireChunks(const std::vector<wire::Send>& sends, std::string* error,
                                  std::vector<int> fds = ClientFds()) {
  std::vector<size_t> offsets(fds.size(), 0);
  std::vector<WireChunk> chunks;
  for (const wire::Send& s : sends) {
    const auto it = std::find(fds.begin(), fds.end(), s.fd);
    if (it == fds.end()) continue;
    const int connection = static_cast<int>(it - fds.begin());
    size_t& offset = offsets[static_cast<size_t>(connection)];
    const size_t index = offset / kChunk;
    if ((offset + s.bytes - 1) / kChunk != index) *error += "a send crossed a chunk boundary; ";
    if (!chunks.empty() && chunks.back().connection == connection && chunks.back().index == index)
      chunks.back().bytes += s.bytes;
    else
      chunks.push_back({connection, index, s.bytes});
    offset += s.bytes;
  }
  return chunks;
}

// One connection's chunks of a file of `size` bytes: 4096 each, the last one the rest.
std::vector<WireChunk> ExpectedChunks(size_t size, int connections) {
  std::vector<WireChunk> chunks;
  for (size_t i = 0; i * kChunk < size; ++i)
    for (int c = 0; c < connections; ++c) chunks.push_back({c, i, std::min(kChunk, size - i * kChunk)});
  return chunks;
}

class FirmwareStreaming : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  void TearDown() override {
    wire::recording = false;
    wire::Take();
    g_updateServer.reset();
    asyncsocket::test_hooks::SetSendStallLimit(std::nullopt);
    asyncsocket::test_hooks::SetProgressUntold(false);
  }

  QString MakeFile(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Starts the update server at the PC's address; its box is recorded and closed.
  static void StartServer(DialogDriver& drv) {
    drv.Click(IDC_START_SERVER);
    ASSERT_FALSE(drv.IsEnabled(IDC_START_SERVER)) << drv.BoxTexts().join('|').toStdString();
  }

  // Targets with these options, connected one after the other, each once it has its join line.
  static std::vector<std::unique_ptr<Target>> Connect(DialogDriver& drv, const std::vector<Target::Options>& options) {
    std::vector<std::unique_ptr<Target>> targets;
    for (const Target::Options& o : options) {
      targets.push_back(std::make_unique<Target>(o));
      EXPECT_TRUE(WaitForJoins(drv, static_cast<int>(targets.size())));
    }
    return targets;
  }

  // Waits until `count` targets in all have their join lines.
  static bool WaitForJoins(DialogDriver& drv, int count) {
    return DialogDriver::WaitUntil([&] { return drv.Lines().count("198.18.0.2join") >= count; });
  }

  // "Choose firmware" (enabled here directly) with this file confirmed, or cancelled.
  static void Choose(CKelvaneDlg& dlg, DialogDriver& drv, const QString& path) {
    dlg.GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);
    drv.OnBox([path](ModalBox& box) {
      EXPECT_EQ(box.kind, "file");
      if (path.isEmpty())
        box.Cancel();
      else
        box.ChooseFile(path);
    });
    drv.Click(IDC_CHOOSE_FIRMWARE);
  }

  // Presses "UPDATE NOW" and returns what went on the wire meanwhile.
  static std::vector<wire::Send> Press(DialogDriver& drv) {
    wire::Take();
    wire::recording = true;
    drv.Click(IDC_UPDATE_NOW);
    wire::recording = false;
    return wire::Take();
  }

  // The message boxes shown so far (the file dialogs left out).
  static std::vector<ModalBox> Messages(const DialogDriver& drv) {
    std::vector<ModalBox> boxes;
    for (const ModalBox& b : drv.Boxes())
      if (b.kind == "message") boxes.push_back(b);
    return boxes;
  }

  static bool BarGone(CKelvaneDlg& dlg) { return dlg.GetDialogWindow()->findChildren<QProgressBar*>().isEmpty(); }

  QTemporaryDir m_dir;
};

TEST_F(FirmwareStreaming, SendsTheFileInChunksOf4096WhileTheBarFollows) {
  struct Case {
    size_t size;
    int targets;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {0, 0, {}}, {0, 1, {}}, {4096, 1, {4096}}, {4097, 1, {4096, 4097}}, {10000, 1, {4096, 8192, 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.targets << " target(s)");
    const QByteArray content = RandomBytes(c.size, static_cast<unsigned>(c.size));
    const QString path = MakeFile(QStringLiteral("fw-%1.bin").arg(c.size), content);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      std::unique_ptr<Target> target;
      if (c.targets) {
        target = std::make_unique<Target>();
        ASSERT_TRUE(WaitForJoins(drv, 1));
      }
      Choose(dlg, drv, path);
      EXPECT_EQ(drv.Text(IDC_FIRMWARE_PATH), path);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));

      ProgressWatch watch(dlg.GetDialogWindow());
      watch.updateNow = drv.Widget(IDC_UPDATE_NOW);
      std::string error;
      const std::vector<WireChunk> chunks = WireChunks(Press(drv), &error);
      EXPECT_EQ(error, "");
      EXPECT_EQ(chunks, ExpectedChunks(c.size, c.targets));

      EXPECT_EQ(watch.created, 1);
      std::vector<int> positions;
      for (const auto& p : watch.positions) {
        positions.push_back(p.value);
        EXPECT_EQ(p.maximum, static_cast<int>(c.size));
      }
      EXPECT_EQ(positions, c.positions);
      if (!positions.empty()) {
        // In the empty band between the "PCS IP:" row and the "Choose firmware" row, over no control.
        for (int above : {IDC_UPDATE_PCS_IP, IDC_PASSWORD, IDC_SEND_PASSWORD})
          EXPECT_GT(watch.geometry.top(), drv.Widget(above)->geometry().bottom());
        for (int below : {IDC_FIRMWARE_PATH, IDC_UPDATE_NOW, IDC_CHOOSE_FIRMWARE})
          EXPECT_LT(watch.geometry.bottom(), drv.Widget(below)->geometry().top());
        EXPECT_EQ(kelvane::test::ControlsOverlapping(dlg.GetDialogWindow(), watch.geometry), QStringList{});
        EXPECT_TRUE(watch.visible);
        EXPECT_TRUE(watch.smooth);
        EXPECT_EQ(watch.id, 100);
        EXPECT_FALSE(watch.updateNowEnabled);
      }
      EXPECT_TRUE(BarGone(dlg));
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_EQ(drv.Lines().mid(c.targets), kSuccessLines);
      EXPECT_EQ(Messages(drv).size(), 1u);  // the server's box only

      if (target) {
        ASSERT_TRUE(target->WaitFor(c.size));
        EXPECT_EQ(target->Count(), c.size);
        EXPECT_EQ(Sha256(target->Bytes()), Sha256(content));
      }
    });
    g_updateServer.reset();
  }
}

TEST_F(FirmwareStreaming, TwoConnectionsGetEveryChunkTheFirstAcceptedFirst) {
  const QByteArray content = RandomBytes(10000, 7);
  const QString path = MakeFile("fw.bin", content);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target first;
    ASSERT_TRUE(WaitForJoins(drv, 1));
    Target second;
    ASSERT_TRUE(WaitForJoins(drv, 2));
    Choose(dlg, drv, path);
    std::string error;
    EXPECT_EQ(WireChunks(Press(drv), &error), ExpectedChunks(10000, 2));
    EXPECT_EQ(error, "");
    EXPECT_EQ(drv.Lines().mid(2), kSuccessLines);
    for (const Target* t : {&first, &second}) {
      ASSERT_TRUE(t->WaitFor(10000));
      EXPECT_EQ(t->Count(), 10000u);
      EXPECT_EQ(Sha256(t->Bytes()), Sha256(content));
    }
  });
}

TEST_F(FirmwareStreaming, WithoutATargetTheFirstChunkGivesTheTransferError) {
  // The largest file that is taken, 2147483647 bytes (sparse: no disk blocks are used), gets
  // as far as its first chunk too: the transfer error, not the size refusal.
  const QString largest = m_dir.filePath("largest.bin");
  {
    QFile file(largest);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(ftruncate(file.handle(), 2147483647), 0);
  }
  for (const QString& path : {MakeFile("fw.bin", RandomBytes(10000, 1)), largest}) {
    SCOPED_TRACE(path.toStdString());
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      Choose(dlg, drv, path);
      drv.OnBox([&](ModalBox& box) {
        // The bar stays, at 0, until the box is closed.
        const auto bars = dlg.GetDialogWindow()->findChildren<QProgressBar*>();
        ASSERT_EQ(bars.size(), 1);
        EXPECT_TRUE(bars[0]->isVisible());
        EXPECT_EQ(bars[0]->value(), 0);
        EXPECT_FALSE(drv.IsEnabled(IDC_UPDATE_NOW));
        box.Ok();
      });
      EXPECT_TRUE(Press(drv).empty());
      ASSERT_EQ(Messages(drv).size(), 2u);
      EXPECT_EQ(Messages(drv)[1].text, kTransferError);
      EXPECT_EQ(Messages(drv)[1].caption, kAppName);
      EXPECT_EQ(Messages(drv)[1].icon, QMessageBox::NoIcon);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_TRUE(BarGone(dlg));
      EXPECT_TRUE(drv.Lines().isEmpty());
    });
    g_updateServer.reset();
  }
}

// A target that connected and went again has left the list, so it has no part in a later
// transfer, wherever it stood.
TEST_F(FirmwareStreaming, ATargetThatClosedEarlierIsNoPartOfTheTransfer) {
  const QByteArray content = RandomBytes(64 * 1024, 11);
  const QString path = MakeFile("fw.bin", content);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target live;
    ASSERT_TRUE(WaitForJoins(drv, 1));
    {
      Target gone({.read = false});
      ASSERT_TRUE(WaitForJoins(drv, 2));
    }
    ASSERT_TRUE(DialogDriver::WaitUntil([] { return g_updateServer->m_clientList.size() == 1; }));
    Choose(dlg, drv, path);
    Press(drv);
    EXPECT_EQ(drv.Lines().mid(2), kSuccessLines);
    EXPECT_EQ(Messages(drv).size(), 1u);
    ASSERT_TRUE(live.WaitFor(content.size()));
    EXPECT_EQ(Sha256(live.Bytes()), Sha256(content));
  });
}

// A target that fails is dropped with a reset and named; every other target gets every byte,
// and only then is "Connection down!" shown, once.
TEST_F(FirmwareStreaming, AFailedTargetIsDroppedWithAResetAndTheOthersGetEveryByte) {
  const Target::Options good{};
  const Target::Options silent{.read = false, .receiveBuffer = 16 * 1024};
  const Target::Options resetsAfter1MiB{.closeAfter = 1 << 20, .receiveBuffer = 16 * 1024};
  const Target::Options closesMidStream{.closeAfter = 64 * 1024, .receiveBuffer = 16 * 1024};
  struct Case {
    const char* name;
    std::vector<Target::Options> targets;
    int failed;  // which of them fails
  };
  const Case cases[] = {
      {"silent first, good second", {silent, good}, 0},
      {"resets after 1 MiB, first", {resetsAfter1MiB, good}, 0},
      {"resets after 1 MiB, last", {good, resetsAfter1MiB}, 1},
      {"closes mid-stream, alone", {closesMidStream}, 0},
      {"stops reading, alone", {silent}, 0},
  };
  // Far more than the buffers of a connection hold.
  constexpr size_t kSize = 16 * 1024 * 1024;
  const QByteArray content = RandomBytes(kSize, 3);
  const QString big = MakeFile("big.bin", content);
  const QByteArray smallContent = RandomBytes(10000, 4);
  const QString small = MakeFile("small.bin", smallContent);
  asyncsocket::test_hooks::SetSendStallLimit(300ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      std::vector<std::unique_ptr<Target>> targets;
      for (const Target::Options& options : c.targets) {
        targets.push_back(std::make_unique<Target>(options));
        ASSERT_TRUE(WaitForJoins(drv, static_cast<int>(targets.size())));
      }
      Choose(dlg, drv, big);
      int barAtTheMessage = -1;
      drv.OnBox([&](ModalBox& box) {
        // Shown once the others have it all.
        for (std::size_t i = 0; i < targets.size(); ++i) {
          if (static_cast<int>(i) != c.failed) {
            EXPECT_TRUE(targets[i]->WaitFor(kSize)) << "target " << i;
          }
        }
        const auto bars = dlg.GetDialogWindow()->findChildren<QProgressBar*>();
        ASSERT_EQ(bars.size(), 1);
        barAtTheMessage = bars[0]->value();
        box.Ok();
      });
      // What went furthest: the bytes handed to the target that took the most.
      std::map<int, size_t> perTarget;
      for (const wire::Send& s : Press(drv)) perTarget[s.fd] += s.bytes;
      size_t onTheWire = 0;
      for (const auto& [fd, bytes] : perTarget) onTheWire = std::max(onTheWire, bytes);
      // The bar stands at a chunk position: the end of the last chunk that went out whole (the
      // chunk that failed never did), or an earlier one within the same pixel of its width.
      ASSERT_GE(barAtTheMessage, 0);
      const size_t bar = static_cast<size_t>(barAtTheMessage), whole = onTheWire / kChunk * kChunk;
      EXPECT_EQ(bar % kChunk, 0u) << bar;
      EXPECT_LE(bar, whole);
      EXPECT_LT(whole - bar, size_t{32 * 1024 * 1024} / 340) << bar << " " << whole;
      ASSERT_EQ(Messages(drv).size(), 2u);
      EXPECT_EQ(Messages(drv)[1].text, "Connection down!");
      EXPECT_EQ(Messages(drv)[1].icon, QMessageBox::NoIcon);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_TRUE(BarGone(dlg));

      const QStringList lines = drv.Lines();
      ASSERT_EQ(lines.size(), static_cast<qsizetype>(targets.size() + 1)) << lines.join('|').toStdString();
      const QRegularExpression lostLine(QStringLiteral("^198\\.18\\.0\\.2 lost after (\\d+) of 16777216 bytes$"));
      const QRegularExpressionMatch lost = lostLine.match(lines.back());
      ASSERT_TRUE(lost.hasMatch()) << lines.back().toStdString();
      EXPECT_LT(lost.captured(1).toULongLong(), kSize);
      Target& failed = *targets[static_cast<std::size_t>(c.failed)];
      if (!c.targets[static_cast<std::size_t>(c.failed)].read) {
        EXPECT_EQ(failed.ReadToEnd(), ECONNRESET) << "the tool did not reset the connection";
        EXPECT_LT(failed.Count(), kSize);
      }
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (static_cast<int>(i) == c.failed) continue;
        EXPECT_EQ(targets[i]->Count(), kSize);
        EXPECT_EQ(Sha256(targets[i]->Bytes()), Sha256(content));
      }
      // The failed target has left the list; a new target gets the next file whole.
      EXPECT_EQ(g_updateServer->m_clientList.size(), targets.size() - 1);
      Target next;
      ASSERT_TRUE(WaitForJoins(drv, static_cast<int>(targets.size()) + 1));
      Choose(dlg, drv, small);
      Press(drv);
      EXPECT_EQ(drv.Lines().mid(lines.size() + 1), kSuccessLines);
      ASSERT_TRUE(next.WaitFor(10000));
      EXPECT_EQ(Sha256(next.Bytes()), Sha256(smallContent));
      EXPECT_EQ(Messages(drv).size(), 2u);
    });
    g_updateServer.reset();
  }
}

// The stall clocks of several targets run side by side; a slow target that keeps taking a
// little is never taken for a stalled one. Both where the acknowledged count is told and where
// it cannot be (as under Wine), when the clocks run on the bytes the system takes.
TEST_F(FirmwareStreaming, StallsAreJudgedByWhatEachTargetTakesAndAtTheSameTime) {
  for (const bool untold : {false, true}) {
    SCOPED_TRACE(untold ? "acknowledged count untold" : "acknowledged count told");
    asyncsocket::test_hooks::SetProgressUntold(untold);
    constexpr auto kLimit = 1500ms;
    asyncsocket::test_hooks::SetSendStallLimit(kLimit);
    const QString path = MakeFile("fw.bin", RandomBytes(16 * 1024 * 1024, 9));
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      const Target::Options silent{.read = false, .receiveBuffer = 16 * 1024};
      Target first(silent), second(silent);
      ASSERT_TRUE(WaitForJoins(drv, 2));
      Choose(dlg, drv, path);
      const auto start = Clock::now();
      drv.OnBox([&](ModalBox& box) {
        const auto froze = Clock::now() - start;
        EXPECT_GE(froze, kLimit);
        EXPECT_LT(froze, 2 * kLimit) << "the targets' stall periods were waited one after the other";
        box.Ok();
      });
      Press(drv);
      ASSERT_EQ(Messages(drv).size(), 2u);
      EXPECT_EQ(Messages(drv)[1].text, "Connection down!");
      EXPECT_EQ(drv.Lines().filter(" lost after ").size(), 2);
      EXPECT_TRUE(g_updateServer->m_clientList.empty());
    });
    g_updateServer.reset();

    // 16 KiB at a time, far more seldom than a 4 KiB send could wait for room, yet more often
    // than the limit.
    asyncsocket::test_hooks::SetSendStallLimit(300ms);
    const QByteArray content = RandomBytes(384 * 1024, 10);
    const QString slowFile = MakeFile("slow.bin", content);
    CKelvaneDlg again;
    DialogDriver drv2(again);
    drv2.Run([&] {
      StartServer(drv2);
      Target slow({.receiveBuffer = 64 * 1024, .readSize = 16 * 1024, .readPause = 80ms, .segmentSize = 1400});
      ASSERT_TRUE(WaitForJoins(drv2, 1));
      Choose(again, drv2, slowFile);
      const auto start = Clock::now();
      Press(drv2);
      EXPECT_GT(Clock::now() - start, 3 * 300ms) << "the reader was not slow enough to show the limit";
      EXPECT_EQ(drv2.Lines().mid(1), kSuccessLines);
      EXPECT_EQ(Messages(drv2).size(), 1u);
      ASSERT_TRUE(slow.WaitFor(content.size()));
      EXPECT_EQ(Sha256(slow.Bytes()), Sha256(content));
    });
  }
}

TEST_F(FirmwareStreaming, AFileThatCannotBeOpenedGetsTheStandardReportAndNothingElse) {
  struct Case {
    const char* name;
    bool choose;  // false: the first file dialog is cancelled
    bool remove;  // the chosen file is removed before the press
  };
  const Case cases[] = {
      {"first file dialog cancelled", false, false},
      {"file removed after the choice", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeFile("gone.bin", RandomBytes(100, 2));
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      Target target;
      ASSERT_TRUE(WaitForJoins(drv, 1));
      Choose(dlg, drv, c.choose ? path : QString());
      EXPECT_EQ(drv.Text(IDC_FIRMWARE_PATH), c.choose ? path : QString());
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      if (c.remove) {
        ASSERT_TRUE(QFile::remove(path));
      }

      ProgressWatch watch(dlg.GetDialogWindow());
      EXPECT_TRUE(Press(drv).empty());
      ASSERT_EQ(Messages(drv).size(), 2u);  // the server's, the report
      const ModalBox report = Messages(drv)[1];
      EXPECT_EQ(report.icon, QMessageBox::Critical);
      EXPECT_EQ(report.caption, kAppName);
      EXPECT_TRUE(report.text.contains(c.choose ? path : QStringLiteral("unnamed file"))) << report.text.toStdString();
      EXPECT_EQ(watch.created, 0);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_EQ(drv.Lines(), QStringList{"198.18.0.2join"});
    });
    g_updateServer.reset();
  }
}

// "Choose firmware" reads none of the file, so a FIFO that no one writes to or a device that
// never ends is shown at once with the window alive; "UPDATE NOW" then names it as not a
// regular file and sends nothing.
TEST_F(FirmwareStreaming, APathThatIsNotARegularFileIsShownAtOnceAndNeverSent) {
  const QString fifo = m_dir.filePath(QStringLiteral("image.fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // A file chosen, then replaced by a folder of the same name before the press.
  const QString folder = MakeFile("images", RandomBytes(100, 3));
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target target;
    ASSERT_TRUE(WaitForJoins(drv, 1));
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), folder}) {
      SCOPED_TRACE(path.toStdString());
      Choose(dlg, drv, path);
      if (path == folder) {
        ASSERT_TRUE(QFile::remove(folder) && QDir().mkdir(folder));
      }
      EXPECT_EQ(drv.Text(IDC_FIRMWARE_PATH), path);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      // The window takes a click as soon as the choice is made.
      kelvane::test::HandlerEventLog events(dlg.GetDialogWindow(), drv.Widget(IDC_ACTIVITY));
      events.Mark();
      kelvane::test::QueueClick(drv.Widget(IDC_ACTIVITY));
      EXPECT_TRUE(DialogDriver::WaitUntil([&] { return events.presses == 1; }, 5000));

      ProgressWatch watch(dlg.GetDialogWindow());
      drv.ClearBoxes();
      EXPECT_TRUE(Press(drv).empty());
      EXPECT_EQ(drv.BoxTexts(), QStringList{path + " is not a regular file"});
      EXPECT_EQ(watch.created, 0);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
    }
    EXPECT_EQ(drv.Lines(), QStringList{"198.18.0.2join"});
    EXPECT_EQ(target.Count(), 0u);
  });
}

// SIGTERM to the dialog program in the middle of a transfer, with one target that has
// acknowledged the whole file (and sent its word on it, which the dialog has not read) and one
// that is still reading: the complete one sees an orderly end, the other a reset, never the
// orderly end that would make a cut-short image look whole. The dialog runs in a child process
// (this test program again, with the stop signals installed as the program's entry does),
// which says on its standard output when a connection has been found complete; the targets
// are here.
constexpr const char* kStopChildVariable = "KELVANE_TEST_STOP_SIGNAL_FIRMWARE";
constexpr size_t kStopFileSize = 16u << 20;

TEST_F(FirmwareStreaming, AStopSignalMidTransferResetsOnlyTheTargetsWithoutTheWholeFile) {
  if (const char* firmware = std::getenv(kStopChildVariable)) {
    stopsignals::Install();
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      ASSERT_TRUE(DialogDriver::WaitUntil([&] { return drv.Lines().count("198.18.0.2join") >= 2; }, 20000));
      Choose(dlg, drv, QString::fromLocal8Bit(firmware));
      std::vector<const CSocket*> clients;
      for (const auto& client : g_updateServer->m_clientList) clients.push_back(client.get());
      std::thread watch([clients] {
        for (;;) {
          for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i]->EndsInOrder()) {
              std::printf("connection %zu complete\n", i);
              std::fflush(stdout);
              return;
            }
          std::this_thread::sleep_for(5ms);
        }
      });
      watch.detach();
      drv.Click(IDC_UPDATE_NOW);  // the signal ends the program in here
    });
    ADD_FAILURE() << "the transfer ended without the signal";
    return;
  }
  const QString firmware = MakeFile("large.bin", QByteArray(kStopFileSize, 'f'));
  kelvane::test::SimProcess child(
      "/proc/self/exe",
      {"--gtest_filter=FirmwareStreaming.AStopSignalMidTransferResetsOnlyTheTargetsWithoutTheWholeFile"},
      {{kStopChildVariable, firmware.toStdString()}});
  ASSERT_TRUE(child.Started());
  // The first to connect reads at once; the second about 200 KB/s, some 80 s for the file.
  const Target::Options options[] = {{.replyAt = kStopFileSize, .reply = "OK"}, {.readSize = 4096, .readPause = 20ms}};
  std::vector<std::unique_ptr<Target>> targets;
  for (const auto end = std::chrono::steady_clock::now() + 20s; targets.size() < 2;) {
    auto target = std::make_unique<Target>(options[targets.size()]);
    if (target->Connected()) {
      targets.push_back(std::move(target));
    } else {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << child.Output();
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(child.WaitForLine("connection 0 complete", 20000)) << child.Output();
  ASSERT_TRUE(DialogDriver::WaitUntil([&] { return targets[0]->ReplyTaken(); }, 10000));
  ASSERT_TRUE(child.Send(kelvane::test::StopKind::Terminate));
  EXPECT_EQ(child.WaitForExit(10000), 128 + SIGTERM) << child.Output();
  for (const auto& target : targets) EXPECT_TRUE(DialogDriver::WaitUntil([&] { return target->Ended(); }, 10000));
  EXPECT_EQ(targets[0]->Ending(), 0) << "the target with the whole file saw its connection broken";
  // Nor did a reset follow the orderly end (its word, unread by the tool, would have made one).
  EXPECT_EQ(targets[0]->State(), TCP_CLOSE_WAIT);
  EXPECT_EQ(targets[0]->Count(), kStopFileSize);
  EXPECT_EQ(targets[1]->Ending(), ECONNRESET);
  EXPECT_LT(targets[1]->Count(), kStopFileSize);
}

TEST_F(FirmwareStreaming, TheChosenFileGoesOutWholeOnEveryPressWhateverEdit1000Says) {
  const QByteArray content = RandomBytes(10000, 5);
  const QString path = MakeFile("fw.bin", content);
  const QString other = MakeFile("other.bin", RandomBytes(5000, 6));
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target target;
    ASSERT_TRUE(WaitForJoins(drv, 1));
    Choose(dlg, drv, path);
    // What is typed into edit IDC_FIRMWARE_PATH is never read back; cancelling a later file dialog keeps
    // the earlier choice and shows it again.
    drv.Erase(IDC_FIRMWARE_PATH);
    drv.Type(IDC_FIRMWARE_PATH, other);
    Choose(dlg, drv, QString());
    EXPECT_EQ(drv.Text(IDC_FIRMWARE_PATH), path);
    drv.Erase(IDC_FIRMWARE_PATH);
    drv.Type(IDC_FIRMWARE_PATH, other);

    for (int press = 1; press <= 2; ++press) {
      SCOPED_TRACE(press);
      ProgressWatch watch(dlg.GetDialogWindow());
      std::string error;
      EXPECT_EQ(WireChunks(Press(drv), &error), ExpectedChunks(10000, 1));
      EXPECT_EQ(watch.positions.size(), 3u);
      ASSERT_TRUE(target.WaitFor(10000u * press));
      EXPECT_EQ(Sha256(target.Bytes().mid(10000 * (press - 1))), Sha256(content));
    }
    EXPECT_EQ(target.Count(), 20000u);
    EXPECT_EQ(drv.Lines().mid(1), kSuccessLines + kSuccessLines);
    // A target with the whole image sees the orderly end when the server goes, never a reset.
    g_updateServer.reset();
    ASSERT_TRUE(DialogDriver::WaitUntil([&] { return target.Ended(); }, 10000));
    EXPECT_EQ(target.Ending(), 0) << "the target with the whole image saw its connection broken";
  });
}

TEST_F(FirmwareStreaming, FilesOf2GiBOrMoreAreRefusedBeforeAnythingIsSent) {
  const qint64 sizes[] = {qint64(1) << 31, (qint64(1) << 32) + 4096};
  for (const qint64 size : sizes) {
    SCOPED_TRACE(size);
    // Sparse: no disk blocks are used.
    const QString path = m_dir.filePath("huge.bin");
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(ftruncate(file.handle(), size), 0);
    }
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      Target target;
      ASSERT_TRUE(WaitForJoins(drv, 1));
      Choose(dlg, drv, path);
      ProgressWatch watch(dlg.GetDialogWindow());
      drv.OnBox([&](ModalBox& box) {
        EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
        box.Ok();
      });
      EXPECT_TRUE(Press(drv).empty());
      ASSERT_EQ(Messages(drv).size(), 2u);
      const ModalBox refusal = Messages(drv)[1];
      EXPECT_TRUE(refusal.text.contains("2147483647 bytes")) << refusal.text.toStdString();
      EXPECT_TRUE(refusal.text.contains("2 GiB")) << refusal.text.toStdString();
      EXPECT_EQ(refusal.icon, QMessageBox::NoIcon);
      EXPECT_EQ(watch.created, 0);
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_EQ(drv.Lines(), QStringList{"198.18.0.2join"});
    });
    g_updateServer.reset();
  }
}

TEST_F(FirmwareStreaming, AFileThatChangesLengthMidwayFailsTheTransferNamingTheFile) {
  // The file is read a block at a time; a change is seen at the next read, so whatever the
  // change, exactly the first block has gone out when the transfer ends.
  constexpr size_t kBlock = update::kReadBlock;
  struct Case {
    const char* name;
    qint64 newLength;  // set once the first chunk has gone
  };
  const Case cases[] = {
      {"grows", kBlock + 12000},
      {"shrinks within the next block", kBlock + 5000},
      {"shrinks to a block boundary", kBlock},
      {"shrinks into the block already read", 5000},
  };
  const size_t sent = kBlock;
  const QByteArray content = RandomBytes(kBlock + 10000, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeFile("changing.bin", content);
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      StartServer(drv);
      Target target;
      ASSERT_TRUE(WaitForJoins(drv, 1));
      Choose(dlg, drv, path);
      ProgressWatch watch(dlg.GetDialogWindow());
      watch.onPosition = [&](int value) {
        if (value == 4096) {
          ASSERT_EQ(truncate(QFile::encodeName(path).constData(), c.newLength), 0);
        }
      };
      std::string error;
      std::vector<WireChunk> expected = ExpectedChunks(sent, 1);
      const std::vector<int> fds = ClientFds();
      EXPECT_EQ(WireChunks(Press(drv), &error, fds), expected);
      ASSERT_EQ(Messages(drv).size(), 2u);
      EXPECT_EQ(Messages(drv)[1].text, path + " changed while it was being sent");
      EXPECT_TRUE(drv.IsEnabled(IDC_UPDATE_NOW));
      EXPECT_TRUE(BarGone(dlg));
      // Reset, as a target that did not get the whole file is; the count is what its side
      // acknowledged.
      ASSERT_EQ(drv.Lines().size(), 2);
      EXPECT_TRUE(
          QRegularExpression("^198\\.18\\.0\\.2 failed after \\d+ of 75536 bytes$").match(drv.Lines()[1]).hasMatch())
          << drv.Lines()[1].toStdString();
      ASSERT_TRUE(DialogDriver::WaitUntil([&] { return target.Ended(); }, 10000));
      EXPECT_EQ(target.Ending(), ECONNRESET);
      EXPECT_EQ(target.Bytes(), content.left(target.Bytes().size()));
    });
    g_updateServer.reset();
  }
}

// A file rewritten in place (same length, other bytes) once one target has the whole file and
// while the other lags: the lagging one would read its next block again, from the new file.
// The transfer fails for it, naming the file, and it gets no byte of the new file; the one
// that had it all stays complete; no SHA-256 goes into the session log.
TEST_F(FirmwareStreaming, AFileRewrittenInPlaceFailsEveryTargetStillInTheTransfer) {
  constexpr size_t kSize = 4 * 1024 * 1024;
  const QByteArray first = RandomBytes(kSize, 21), second = RandomBytes(kSize, 22);
  const QString path = MakeFile("fw.bin", first);
  QFile log(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/kelvane/session.log"));
  const qint64 logBefore = log.exists() ? log.size() : 0;
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target fast;
    Target slow({.receiveBuffer = 64 * 1024, .readSize = 64 * 1024, .readPause = 50ms, .segmentSize = 1400});
    ASSERT_TRUE(WaitForJoins(drv, 2));
    Choose(dlg, drv, path);
    ProgressWatch watch(dlg.GetDialogWindow());
    bool rewritten = false;
    watch.onPosition = [&](int) {
      if (rewritten || !g_updateServer->m_clientList.front()->EndsInOrder()) return;
      rewritten = true;
      // Later than the file system's clock tick after the open, so that the times move.
      std::this_thread::sleep_for(20ms);
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // in place: no truncation
      ASSERT_EQ(file.write(second), second.size());
    };
    Press(drv);
    ASSERT_TRUE(rewritten);
    ASSERT_EQ(Messages(drv).size(), 2u);
    EXPECT_EQ(Messages(drv)[1].text, path + " changed while it was being sent");
    ASSERT_EQ(drv.Lines().size(), 3) << drv.Lines().join('|').toStdString();
    EXPECT_TRUE(
        QRegularExpression("^198\\.18\\.0\\.2 failed after \\d+ of 4194304 bytes$").match(drv.Lines()[2]).hasMatch())
        << drv.Lines()[2].toStdString();
    EXPECT_TRUE(DialogDriver::WaitUntil([&] { return slow.Ended(); }, 20000));
    EXPECT_EQ(slow.Ending(), ECONNRESET);
    EXPECT_EQ(slow.Bytes(), first.left(slow.Bytes().size())) << "bytes of the rewritten file reached a target";
    ASSERT_TRUE(fast.WaitFor(kSize));
    EXPECT_EQ(fast.Bytes(), first);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll().mid(logBefore);
    EXPECT_TRUE(text.contains("changed while it was being sent")) << text.toStdString();
    EXPECT_TRUE(text.contains("transfer to 198.18.0.2: complete, 4194304 bytes\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("SHA-256")) << text.toStdString();
  });
}

// What has been handed to each connection of the server's list so far, from the sends
// recorded since the press.
std::vector<size_t> HandedSoFar() {
  std::map<int, size_t> byFd;
  {
    std::lock_guard lock(wire::mutex);
    for (const wire::Send& s : wire::sends) byFd[s.fd] += s.bytes;
  }
  std::vector<size_t> handed;
  for (const auto& client : g_updateServer->m_clientList)
    handed.push_back(byFd[static_cast<int>(client->GetSocketHandle())]);
  return handed;
}

// Four targets, the last one on a slow link: the three others have every byte long before
// it, and it gets every byte too. The bar follows the slowest target: it never stands ahead
// of what that one was handed, and it goes on after the three are done.
TEST_F(FirmwareStreaming, EachTargetTakesTheFileAtThePaceOfItsOwnLink) {
  constexpr size_t kSize = 4 * 1024 * 1024;
  const QByteArray content = RandomBytes(kSize, 12);
  const QString path = MakeFile("fw.bin", content);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    // The slow one takes about 1.3 MB/s: some three seconds for the file. Small segments keep
    // the tool's send buffer for it small, so that what it was handed stays near what it took.
    const auto targets = Connect(
        drv, {{}, {}, {}, {.receiveBuffer = 64 * 1024, .readSize = 64 * 1024, .readPause = 50ms, .segmentSize = 1400}});
    Choose(dlg, drv, path);
    ProgressWatch watch(dlg.GetDialogWindow());
    bool aheadOfTheSlowest = false, behindTheThree = false;
    watch.onPosition = [&](int value) {
      const std::vector<size_t> handed = HandedSoFar();
      if (handed.size() != 4) return;
      const size_t slowest = *std::min_element(handed.begin(), handed.end());
      aheadOfTheSlowest = aheadOfTheSlowest || static_cast<size_t>(value) > slowest;
      behindTheThree = behindTheThree || (handed[0] == kSize && handed[1] == kSize && handed[2] == kSize &&
                                          static_cast<size_t>(value) < kSize);
    };
    const auto start = Clock::now();
    Press(drv);
    EXPECT_EQ(drv.Lines().mid(4), kSuccessLines);
    EXPECT_EQ(Messages(drv).size(), 1u);
    EXPECT_FALSE(aheadOfTheSlowest);
    EXPECT_TRUE(behindTheThree);
    ASSERT_FALSE(watch.positions.empty());
    EXPECT_EQ(watch.positions.back().value, static_cast<int>(kSize));
    for (const auto& t : targets) {
      ASSERT_TRUE(t->WaitFor(kSize));
      EXPECT_EQ(Sha256(t->Bytes()), Sha256(content));
    }
    const auto slow = targets[3]->LastRead() - start;
    for (int i = 0; i < 3; ++i)
      EXPECT_LT(2 * (targets[static_cast<size_t>(i)]->LastRead() - start), slow)
          << "target " << i << " waited for the slow one";
  });
}

// A target that never reads holds up no one: the three others have every byte before the
// stall limit has run out; then it is dropped with a reset, named, and "Connection down!".
TEST_F(FirmwareStreaming, ASilentTargetHoldsUpNoOther) {
  constexpr auto kLimit = 3s;
  asyncsocket::test_hooks::SetSendStallLimit(kLimit);
  constexpr size_t kSize = 16 * 1024 * 1024;
  const QByteArray content = RandomBytes(kSize, 13);
  const QString path = MakeFile("fw.bin", content);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    const auto targets = Connect(drv, {{}, {.read = false, .receiveBuffer = 16 * 1024}, {}, {}});
    Choose(dlg, drv, path);
    const auto start = Clock::now();
    drv.OnBox([&](ModalBox& box) {
      EXPECT_GE(Clock::now() - start, kLimit);
      // (What the readers have taken depends on how soon they run on a loaded machine.)
      for (size_t i : {0u, 2u, 3u})
        EXPECT_GE(targets[i]->Arrived(), kSize) << "target " << i << " waits for the silent one";
      box.Ok();
    });
    Press(drv);
    ASSERT_EQ(Messages(drv).size(), 2u);
    EXPECT_EQ(Messages(drv)[1].text, "Connection down!");
    const QStringList lines = drv.Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[4].startsWith("198.18.0.2 lost after ")) << lines[4].toStdString();
    EXPECT_EQ(targets[1]->ReadToEnd(), ECONNRESET) << "the tool did not reset the connection";
    for (size_t i : {0u, 2u, 3u}) {
      ASSERT_TRUE(targets[i]->WaitFor(kSize));
      EXPECT_EQ(Sha256(targets[i]->Bytes()), Sha256(content));
    }
    EXPECT_EQ(g_updateServer->m_clientList.size(), 3u);
  });
}

// A live reader on a slow link, 64 KiB every 100 ms: the file is all handed to its connection
// at once, and what waits for it takes many stall limits to drain, yet some of it is
// acknowledged in every period, so it is never taken for a stalled one and gets every byte.
TEST_F(FirmwareStreaming, ALiveReaderSlowerThanTheStallLimitDrainsIsNeverLost) {
  asyncsocket::test_hooks::SetSendStallLimit(400ms);
  const QByteArray content = RandomBytes(2 * 1024 * 1024, 14);
  const QString path = MakeFile("fw.bin", content);
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    Target fast;
    Target slow({.readSize = 64 * 1024, .readPause = 100ms});
    ASSERT_TRUE(WaitForJoins(drv, 2));
    Choose(dlg, drv, path);
    const auto start = Clock::now();
    Press(drv);
    EXPECT_GT(Clock::now() - start, 3 * 400ms) << "the reader was not slow enough to show the limit";
    EXPECT_EQ(drv.Lines().mid(2), kSuccessLines);
    EXPECT_EQ(Messages(drv).size(), 1u);
    for (const Target* t : {&fast, &slow}) {
      ASSERT_TRUE(t->WaitFor(content.size()));
      EXPECT_EQ(Sha256(t->Bytes()), Sha256(content));
    }
  });
}

// "UPDATE NOW" twice to the same target, which is lost during the second file: the count in
// its lost line is of the second file only, and no more than its side took of it.
TEST_F(FirmwareStreaming, TheLostCountIsOfTheFileUnderWay) {
  constexpr size_t kFirst = 1024 * 1024, kSecond = 16 * 1024 * 1024, kTaken = 512 * 1024;
  const QString first = MakeFile("first.bin", RandomBytes(kFirst, 15));
  const QString second = MakeFile("second.bin", RandomBytes(kSecond, 16));
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    StartServer(drv);
    // Reads the first file whole and kTaken bytes of the second, then resets.
    Target target({.closeAfter = kFirst + kTaken, .receiveBuffer = 16 * 1024});
    ASSERT_TRUE(WaitForJoins(drv, 1));
    Choose(dlg, drv, first);
    Press(drv);
    EXPECT_EQ(drv.Lines().mid(1), kSuccessLines);
    Choose(dlg, drv, second);
    Press(drv);
    ASSERT_EQ(Messages(drv).size(), 2u);
    EXPECT_EQ(Messages(drv)[1].text, "Connection down!");
    const QRegularExpressionMatch lost =
        QRegularExpression(QStringLiteral("^198\\.18\\.0\\.2 lost after (\\d+) of 16777216 bytes$"))
            .match(drv.Lines().last());
    ASSERT_TRUE(lost.hasMatch()) << drv.Lines().last().toStdString();
    // Its side took kTaken bytes and what its receive buffer held when it reset; the
    // acknowledgement of the last few segments it took may not have come before the reset.
    const size_t n = lost.captured(1).toULongLong();
    EXPECT_GE(n + 64 * 1024, kTaken);
    EXPECT_LE(n, kTaken + 256 * 1024);
  });
}

}  // namespace
