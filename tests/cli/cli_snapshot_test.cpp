// What kelvane-cli never does to the technician's data, against kelvane-sim and the libmodbus
// server of the tests: a snapshot never takes the place of the batch file or of an earlier
// backup, the same PCS is never worked on twice at once, a late or repeated reply never shifts
// a value, and a read is never counted as a write.
#include "../sim/SimPeers.h"
#include "CliRun.h"
#include "support/TestSockets.h"

#include <modbus.h>

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <sstream>

namespace kelvane::test::cli {
namespace {

QByteArray ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Two PCS, A and B: two PCS of one kelvane-sim, or two libmodbus servers.
class TwoPcs {
public:
  explicit TwoPcs(bool sim) {
    if (sim) {
      peers_.push_back(StartFleet(2));
      a_ = Pcs(1), b_ = Pcs(2);
      return;
    }
    a_ = "127.0.0.6", b_ = "127.0.0.7";
    for (const std::string& address : {a_, b_}) {
      peers_.push_back(std::make_unique<SimProcess>(KELVANE_MODBUS_SERVER,
                                                    std::vector<std::string>{address, "4200", "60", "4100=11"}));
      EXPECT_TRUE(peers_.back()->WaitForLine("listening on " + address + ":502")) << peers_.back()->Output();
    }
  }
  const std::string& A() const { return a_; }
  const std::string& B() const { return b_; }
  // The register requests both have taken so far.
  int Requests() const {
    int count = 0;
    for (const auto& peer : peers_)
      count += Count(peer->Output(), "request of ") + Count(peer->Output(), "read registers ") +
               Count(peer->Output(), "write register ");
    return count;
  }

private:
  std::vector<std::unique_ptr<SimProcess>> peers_;
  std::string a_, b_;
};

class CliSnapshot : public CliTest, public testing::WithParamInterface<bool> {
protected:
  // kelvane-cli run in the folder `dir` by a shell, with `redirect` (a shell redirection of
  // its standard output, or nothing). The exit code.
  int RunIn(const std::string& dir, const std::vector<std::string>& args, const std::string& redirect,
            std::string* output) const {
#ifdef _WIN32
    // By Windows' command interpreter, which takes the rest of its command line as the command:
    // no word here holds a space or a quote, so each reaches it as it is.
    std::string program = KELVANE_CLI_PATH;
    if (program.front() == '/') program = "Z:" + program;  // the build's Unix path under Wine (Z: is the root)
    const auto native = [](const std::string& path) {
      return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
    };
    std::vector<std::string> all = {"/d", "/c", "cd", "/d", native(dir), "&&", native(program)};
    all.insert(all.end(), args.begin(), args.end());
    std::istringstream words(redirect);
    for (std::string word; words >> word;) all.push_back(word);
    SimProcess shell(qEnvironmentVariable("ComSpec").toStdString(), all, CliEnvironment());
#else
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\" " + redirect, dir, KELVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    SimProcess shell("/bin/bash", all, CliEnvironment());
#endif
    const std::optional<int> code = shell.WaitForExit(30000);
    *output = shell.Output();
    return code.value_or(-1);
  }
};

// Each command would put a snapshot where the batch file is, under another name or through a
// link: refused before the first connection, the batch file as it was.
TEST_P(CliSnapshot, NeverTakesThePlaceOfTheBatchFile) {
  const TwoPcs peers(GetParam());
  const std::string dir = Path("site");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
  const QByteArray batch = "4100\n500\n";
  const std::string a = peers.A(), b = peers.B();
  const struct {
    const char* name;
    std::string file;  // the batch file, in `dir`
    std::function<void()> prepare;
    std::vector<std::string> args;
    std::string redirect;
  } cases[] = {
      {"the default name ./ADDRESS.ini", a + ".ini", [] {}, {"read", "--pcs", a, "--file", a + ".ini"}, ""},
      {"another spelling",
       "site.ini",
       [] {},
       {"read", "--pcs", a, "--file", "site.ini", "--out", "../site/./site.ini"},
       ""},
      {"a symbolic link",
       "site.ini",
       [&] {
         std::error_code error;
         std::filesystem::create_symlink("site.ini", dir + "/sym.ini", error);
         ASSERT_FALSE(error) << error.message();
       },
       {"read", "--pcs", a, "--file", "site.ini", "--out", "sym.ini"},
       ""},
#ifndef _WIN32  // /dev/stdout is POSIX's
      {"standard output sent to it",
       "site.ini",
       [] {},
       {"read", "--pcs", a, "--file", "site.ini", "--out", "/dev/stdout"},
       ">> site.ini"},
#endif
      {"a hard link",
       "site.ini",
       [&] {
         std::error_code error;
         std::filesystem::create_hard_link(dir + "/site.ini", dir + "/hard.ini", error);
         ASSERT_FALSE(error) << error.message();
       },
       {"read", "--pcs", a, "--file", "site.ini", "--out", "hard.ini"},
       ""},
      {"--out - with standard output sent to it",
       "site.ini",
       [] {},
       {"read", "--pcs", a, "--file", "site.ini", "--out", "-"},
       ">> site.ini"},
      {"the folder of several PCS", a + ".ini", [] {}, {"read", "--pcs", a, b, "--file", a + ".ini", "--out", "."}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (RunningUnderWine() && c.args.back() == "sym.ini") continue;  // Wine makes no symbolic link; Windows does
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::System))
      QFile::remove(QString::fromStdString(dir) + "/" + name);
    WriteFile("site/" + c.file, batch);
    c.prepare();
    std::string out;
    EXPECT_EQ(RunIn(dir, c.args, c.redirect, &out), 2) << out;
    EXPECT_NE(out.find("the batch file " + c.file + " (the same file)"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(dir + "/" + c.file), batch);
    EXPECT_EQ(peers.Requests(), 0);
  }
}

// A backup is a new file: a second run with the same --backup is refused and the first
// snapshot stays; a folder gets a file of its own per PCS and run, beside the batch file.
TEST_P(CliSnapshot, ABackupNeverReplacesAFile) {
  const TwoPcs peers(GetParam());
  const std::string file = WriteFile("site.ini", "4100\n500\n");
  std::string out;
  ASSERT_EQ(Run({"batch", "--backup", Path("before.ini"), "--pcs", peers.A(), "--file", file}, &out), 0) << out;
  const QByteArray first = ReadAll(Path("before.ini"));
  EXPECT_EQ(first, GetParam() ? "4100\r\n0\r\n" : "4100\r\n11\r\n");
  const int requests = peers.Requests();

  EXPECT_EQ(Run({"batch", "--backup", Path("before.ini"), "--pcs", peers.A(), "--file", file}, &out), 2) << out;
  EXPECT_NE(out.find("snapshot " + Path("before.ini") + " exists: a backup never replaces one"), std::string::npos)
      << out;
  EXPECT_EQ(ReadAll(Path("before.ini")), first);
  EXPECT_EQ(peers.Requests(), requests);

  const std::string dir = Path("site");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
  const std::string inDir = WriteFile("site/" + peers.A() + ".ini", "4100\n600\n");
  EXPECT_EQ(Run({"batch", "--backup", dir, "--pcs", peers.A(), peers.B(), "--file", inDir}, &out), 0) << out;
  EXPECT_EQ(ReadAll(inDir), "4100\n600\n");
  for (const std::string& pcs : {peers.A(), peers.B()}) {
    const QStringList made = QDir(QString::fromStdString(dir))
                                 .entryList({QString::fromStdString(pcs) + "-????????T??????Z.ini"}, QDir::Files);
    ASSERT_EQ(made.size(), 1) << pcs << "\n" << out;
    EXPECT_EQ(ReadAll(dir + "/" + made.front().toStdString()), pcs == peers.A() ? "4100\r\n500\r\n" : first) << pcs;
  }
  // A path that ends with "/" is a folder, made for it, also for one PCS.
  EXPECT_EQ(Run({"batch", "--backup", Path("new") + "/", "--pcs", peers.B(), "--file", file}, &out), 0) << out;
  EXPECT_EQ(QDir(QString::fromStdString(Path("new")))
                .entryList({QString::fromStdString(peers.B()) + "-????????T??????Z.ini"}, QDir::Files)
                .size(),
            1)
      << out;
}

// Each command that takes --pcs refuses the same PCS twice, in any spelling, before anything
// is sent.
TEST_P(CliSnapshot, TheSamePcsTwiceIsRefused) {
  const TwoPcs peers(GetParam());
  const std::string file = WriteFile("site.ini", "4100\n500\n");
  const std::string firmware = WriteFile("fw.bin", "firmware");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"read", "--pcs", peers.A(), peers.B(), peers.A(), "--file", file, "--out", Path("out")},
           {"batch", "--pcs", peers.A(), peers.A(), "--file", file, "--parallel", "2"},
           {"update", "--pcs", peers.A(), peers.A(), "--firmware", firmware, "--join-timeout", "1"}}) {
    SCOPED_TRACE(args[0]);
    std::string out;
    EXPECT_EQ(Run(args, &out), 2) << out;
    EXPECT_NE(out.find(peers.A() + " is listed twice"), std::string::npos) << out;
  }
  EXPECT_EQ(peers.Requests(), 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("out"))));
}

// --out - puts the snapshot, and nothing else, on standard output: the bytes of the file form.
TEST_P(CliSnapshot, StandardOutputCarriesTheSnapshotAlone) {
  const TwoPcs peers(GetParam());
  WriteFile("site.ini", "4100\n500\n4101\n0\n");
  std::string out;
  ASSERT_EQ(RunIn(Path(""), {"read", "--pcs", peers.A(), "--file", "site.ini", "--out", "file.ini"}, "", &out), 0)
      << out;
  ASSERT_EQ(RunIn(Path(""), {"read", "--pcs", peers.A(), "--file", "site.ini", "--out", "-"}, "> shown.ini", &out), 0)
      << out;
  EXPECT_EQ(ReadAll(Path("shown.ini")), ReadAll(Path("file.ini")));
  EXPECT_NE(out.find("snapshot of PCS " + peers.A() + ": 2 registers in standard output"), std::string::npos) << out;
  // Several PCS, or JSON beside it, cannot share standard output with it.
  EXPECT_EQ(Run({"read", "--pcs", peers.A(), peers.B(), "--file", Path("site.ini"), "--out", "-"}, &out), 2) << out;
  EXPECT_EQ(Run({"--json", "read", "--pcs", peers.A(), "--file", Path("site.ini"), "--out", "-"}, &out), 2) << out;
}

INSTANTIATE_TEST_SUITE_P(Peers, CliSnapshot, testing::Bool(),
                         [](const auto& info) { return info.param ? "KelvaneSim" : "LibmodbusServer"; });

using CliReplies = CliTest;

// The libmodbus server at 127.0.0.6 with `misbehaviour` and registers 4100..4103 at 11..14.
std::unique_ptr<SimProcess> Server(const std::string& misbehaviour) {
  auto server = std::make_unique<SimProcess>(
      KELVANE_MODBUS_SERVER,
      std::vector<std::string>{"127.0.0.6", "4200", "60", "4100=11", "4101=12", "4102=13", "4103=14", misbehaviour});
  EXPECT_TRUE(server->WaitForLine("listening on 127.0.0.6:502")) << server->Output();
  return server;
}

std::vector<int> Registers(int first, int count) {
  std::vector<int> values;
  modbus_t* client = modbus_new_tcp("127.0.0.6", 502);
  std::vector<uint16_t> raw(static_cast<size_t>(count));
  if (client && modbus_connect(client) == 0 && modbus_read_registers(client, first, count, raw.data()) == count)
    values.assign(raw.begin(), raw.end());
  if (client) modbus_close(client), modbus_free(client);
  return values;
}

// A PCS (or gateway) that sends every reply twice, the copy 30 ms after it: each read takes
// the reply of its own transaction, so no value is shifted to the next register.
TEST_F(CliReplies, EveryReplyTwice) {
  auto server = Server("twice:30");
  std::string out;
  EXPECT_EQ(Run({"read", "--pcs", "127.0.0.6", "--file", WriteFile("names.ini", "4100\n0\n4101\n0\n4102\n0\n4103\n0\n"),
                 "--out", Path("snap.ini")},
                &out),
            0)
      << out;
  EXPECT_EQ(ReadAll(Path("snap.ini")), "4100\r\n11\r\n4101\r\n12\r\n4102\r\n13\r\n4103\r\n14\r\n");

  const std::string file = WriteFile("new.ini", "4100\n11\n4101\n500\n4102\n13\n");
  EXPECT_EQ(Run({"batch", "--skip-unchanged", "--pcs", "127.0.0.6", "--file", file}, &out), 0) << out;
  EXPECT_NE(out.find("1 written, 2 already equal"), std::string::npos) << out;
  EXPECT_EQ(Registers(4100, 4), (std::vector<int>{11, 500, 13, 14}));

  EXPECT_EQ(Run({"batch", "--verify", "--pcs", "127.0.0.6", "--file", WriteFile("v.ini", "4102\n7\n4103\n8\n")}, &out),
            0)
      << out;
  EXPECT_EQ(Registers(4100, 4), (std::vector<int>{11, 500, 7, 8}));
}

// A PCS that applies a write 50 ms after it echoed it: the read-back comes after the pause
// that follows every confirmed write, and finds the value kept.
TEST_F(CliReplies, AWriteAppliedAfterItsEcho) {
  auto server = Server("late:50");
  std::string out;
  EXPECT_EQ(Run({"batch", "--verify", "--pcs", "127.0.0.6", "--file",
                 WriteFile("v.ini", "4100\n1\n4101\n2\n4102\n3\n4103\n4\n")},
                &out),
            0)
      << out;
  EXPECT_EQ(Registers(4100, 4), (std::vector<int>{1, 2, 3, 4}));
}

// A backup refused at its third read: no write is sent, and the table, the JSON result and
// the session log all count no pair written and two registers read.
TEST_F(CliReplies, AFailedBackupIsReadsNotWrites) {
  auto sim = StartFleet(1, {"--refuse", "4102"});
  const std::string file = WriteFile("site.ini", "4100\n1\n4101\n2\n4102\n3\n4103\n4\n");
  const std::string why =
      "read 2 of 4 registers, then: reading register 4102: the PCS refused it (illegal data address)";
  std::string out;
  EXPECT_EQ(Run({"batch", "--backup", Path("before.ini"), "--pcs", Pcs(1), "--file", file}, &out), 4) << out;
  EXPECT_NE(out.find("127.0.1.1        0/4          " + why), std::string::npos) << out;
  EXPECT_TRUE(SessionLog().contains(QByteArray::fromStdString("batch on PCS 127.0.1.1: 0 of 4 pairs written, " + why)))
      << SessionLog().toStdString();

  EXPECT_EQ(Run({"--json", "batch", "--backup", Path("b2.ini"), "--pcs", Pcs(1), "--file", file}, &out), 4) << out;
  const auto results = With(JsonLines(out), "result", "batch");
  ASSERT_EQ(results.size(), 1u) << out;
  EXPECT_EQ(results[0]["pairs_written"].toInt(-1), 0);
  EXPECT_EQ(results[0]["registers_read"].toInt(-1), 2);
  EXPECT_EQ(results[0]["message"].toString().toStdString(), why);
  EXPECT_EQ(results[0]["exit"].toInt(), 4);
  EXPECT_TRUE(With(JsonLines(out), "event", "pair").empty()) << out;
  EXPECT_EQ(Count(sim->Output(), "write register"), 0) << sim->Output();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("before.ini"))));
}

}  // namespace
}  // namespace kelvane::test::cli
