// kelvane-cli's looks before and after a batch: `read` into a snapshot, `batch --dry-run`,
// `--skip-unchanged`, `--verify` and `--backup` with the way back, against the libmodbus
// server of the tests (preset values, its requests counted from its own log) and against
// kelvane-sim.
#include "../sim/SimPeers.h"
#include "CliRun.h"

#include <modbus.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>

namespace kelvane::test::cli {
namespace {

using simtest::ReadBack;

// The libmodbus server at `address` with registers 0..4199, the presets given as REG=VALUE
// (and its port as port=PORT).
std::unique_ptr<SimProcess> StartServer(const std::string& address, const std::vector<std::string>& presets,
                                        int port = 502) {
  std::vector<std::string> args = {address, "4200", "60"};
  args.insert(args.end(), presets.begin(), presets.end());
  auto server = std::make_unique<SimProcess>(KELVANE_MODBUS_SERVER, args);
  EXPECT_TRUE(server->WaitForLine("listening on " + address + ":" + std::to_string(port))) << server->Output();
  return server;
}

// The registers as libmodbus's own client reads them.
std::vector<int> Registers(const std::string& address, int first, int count) {
  std::vector<int> values;
  modbus_t* client = modbus_new_tcp(address.c_str(), 502);
  if (!client) return values;
  modbus_set_response_timeout(client, 2, 0);
  std::vector<uint16_t> raw(static_cast<size_t>(count));
  if (modbus_connect(client) == 0 && modbus_read_registers(client, first, count, raw.data()) == count)
    values.assign(raw.begin(), raw.end());
  modbus_close(client);
  modbus_free(client);
  return values;
}

// How many requests of `function` the server has logged.
int Requests(const SimProcess& server, int function) {
  const std::string output = server.Output();
  const std::string needle = "function " + std::to_string(function) + " register";
  int count = 0;
  for (size_t at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) ++count;
  return count;
}

QByteArray ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Registers 4100..4104 preset to 11..15 on the server.
const std::vector<std::string> kPresets = {"4100=11", "4101=12", "4102=13", "4103=14", "4104=15"};
const std::vector<int> kPreset = {11, 12, 13, 14, 15};

using CliRead = CliTest;

// `read` gives exactly the preset values, in the file's order, as a batch file (CR LF) that
// `batch` takes as it is.
TEST_F(CliRead, SnapshotOfTheLibmodbusServerIsABatchFileOfItsValues) {
  auto server = StartServer("127.0.0.6", kPresets);
  const std::string file = WriteFile("names.ini", "4102\n0\n4100\n0\n4104\n0\n4101\n0\n4103\n0\n");
  std::string out;
  EXPECT_EQ(Run({"read", "--pcs", "127.0.0.6", "--file", file, "--out", Path("snap.ini")}, &out), 0) << out;
  EXPECT_EQ(ReadAll(Path("snap.ini")).toStdString(),
            "4102\r\n13\r\n4100\r\n11\r\n4104\r\n15\r\n4101\r\n12\r\n4103\r\n14\r\n");
  EXPECT_EQ(Requests(*server, 6), 0) << server->Output();
  EXPECT_NE(out.find("127.0.0.6        5/5"), std::string::npos) << out;

  EXPECT_EQ(Run({"batch", "--pcs", "127.0.0.6", "--file", Path("snap.ini")}, &out), 0) << out;
  EXPECT_EQ(Requests(*server, 6), 5) << server->Output();
  EXPECT_EQ(Registers("127.0.0.6", 4100, 5), kPreset);
}

// A dry run reads, shows each register's change and writes nothing; --json gives one object
// a pair.
TEST_F(CliRead, DryRunShowsEachChangeAndWritesNothing) {
  auto server = StartServer("127.0.0.6", kPresets);
  const std::string file = WriteFile("new.ini", "4100\n11\n4101\n99\n4102\n13\n4103\n0\n");
  std::string out;
  EXPECT_EQ(Run({"batch", "--dry-run", "--pcs", "127.0.0.6", "--file", file}, &out), 0) << out;
  // Each row a line of its own.
  for (const char* row :
       {"REGISTER  NOW     TO WRITE  CHANGE", "4100      11      11        same", "4101      12      99        changed",
        "4102      13      13        same", "4103      14      0         changed"})
    EXPECT_NE(out.find("\n" + std::string(row) + "\n"), std::string::npos) << row << "\n" << out;
  EXPECT_NE(out.find("dry run: 2 to change, 2 already equal"), std::string::npos) << out;

  EXPECT_EQ(Run({"--json", "batch", "--dry-run", "--pcs", "127.0.0.6", "--file", file}, &out), 0) << out;
  const auto compared = With(JsonLines(out), "event", "compared");
  ASSERT_EQ(compared.size(), 4u) << out;
  EXPECT_EQ(compared[1]["register"].toInt(), 4101);
  EXPECT_EQ(compared[1]["now"].toInt(), 12);
  EXPECT_EQ(compared[1]["to_write"].toInt(), 99);
  EXPECT_EQ(compared[1]["change"].toString(), "changed");
  EXPECT_EQ(compared[2]["change"].toString(), "same");

  EXPECT_EQ(Requests(*server, 6), 0) << server->Output();
  EXPECT_EQ(Registers("127.0.0.6", 4100, 5), kPreset);
}

// Only the pairs whose register holds another value are written; the summary counts both.
TEST_F(CliRead, SkipUnchangedWritesOnlyTheChangedPairs) {
  auto server = StartServer("127.0.0.6", kPresets);
  const std::string file = WriteFile("new.ini", "4100\n11\n4101\n99\n4102\n13\n4103\n0\n4104\n15\n");
  std::string out;
  EXPECT_EQ(Run({"batch", "--skip-unchanged", "--pcs", "127.0.0.6", "--file", file}, &out), 0) << out;
  EXPECT_EQ(Requests(*server, 6), 2) << server->Output();
  EXPECT_EQ(Requests(*server, 3), 5) << server->Output();
  EXPECT_EQ(Registers("127.0.0.6", 4100, 5), (std::vector<int>{11, 99, 13, 0, 15}));
  EXPECT_NE(out.find("Parameter setting complete: 2 written, 3 already equal"), std::string::npos) << out;
}

// A batch that a refusal stops part-way after a snapshot: the tool says how to go back, the
// session log has the snapshot, and that command restores every register.
TEST_F(CliRead, BackupAndTheWayBackAfterABatchThatStopped) {
  std::vector<std::string> presets = kPresets;
  presets.push_back("ro4102");  // read, but a write is refused
  auto server = StartServer("127.0.0.6", presets);
  const std::string file = WriteFile("new.ini", "4100\n1\n4101\n2\n4103\n4\n4102\n3\n4104\n5\n");
  std::string out;
  EXPECT_EQ(Run({"batch", "--backup", Path("back up.ini"), "--pcs", "127.0.0.6", "--file", file}, &out), 4) << out;
  EXPECT_NE(out.find("register 4102: the PCS refused 3 (illegal data address)"), std::string::npos) << out;
  EXPECT_EQ(Registers("127.0.0.6", 4100, 5), (std::vector<int>{1, 2, 13, 4, 15}));

  const std::string path = QFileInfo(QString::fromStdString(Path("back up.ini"))).absoluteFilePath().toStdString();
  const std::string command = "kelvane-cli batch --pcs 127.0.0.6 --file '" + path + "'";
  EXPECT_NE(out.find(command), std::string::npos) << out;
  EXPECT_TRUE(SessionLog().contains(QByteArray::fromStdString(path))) << SessionLog().toStdString();

  // The printed command, as a shell would split it: it stops at 4102 too, which it did not
  // change, after every register before it is back.
  EXPECT_EQ(Run({"batch", "--pcs", "127.0.0.6", "--file", path}, &out), 4) << out;
  EXPECT_EQ(Registers("127.0.0.6", 4100, 5), kPreset);
}

// A PCS that echoes a write and keeps the old value: the echo satisfies a plain batch;
// --verify stops at that register with its own code, after the pairs before it.
TEST_F(CliRead, VerifyFindsTheWriteThatWasNotKept) {
  auto sim = StartFleet(1, {"--ignore-writes", "4102"});
  std::string out;
  EXPECT_EQ(Run({"batch", "--pcs", Pcs(1), "--file", WriteFile("a.ini", "4100\n1\n4101\n2\n4102\n3\n4103\n4\n")}, &out),
            0)
      << out;
  EXPECT_NE(out.find("Parameter setting complete"), std::string::npos) << out;
  EXPECT_EQ(ReadBack(Pcs(1), 502, 4100, 4), (std::vector<int>{1, 2, 0, 4}));

  const std::string file = WriteFile("b.ini", "4100\n11\n4101\n12\n4102\n13\n4103\n14\n");
  EXPECT_EQ(Run({"batch", "--verify", "--pcs", Pcs(1), "--file", file}, &out), 8) << out;
  EXPECT_NE(out.find("4102 holds 0 after writing 13"), std::string::npos) << out;
  EXPECT_EQ(ReadBack(Pcs(1), 502, 4100, 4), (std::vector<int>{11, 12, 0, 4}));

  EXPECT_EQ(Run({"--json", "batch", "--verify", "--pcs", Pcs(1), "--file", file}, &out), 8) << out;
  const auto results = With(JsonLines(out), "result", "batch");
  ASSERT_EQ(results.size(), 1u) << out;
  EXPECT_EQ(results[0]["outcome"].toString(), "not_kept");
  EXPECT_EQ(results[0]["pairs_written"].toInt(), 2);
  EXPECT_EQ(results[0]["exit"].toInt(), 8);
}

// Several PCS side by side: one snapshot each, named by its address, from `read` and from
// `batch --backup`.
TEST_F(CliRead, OneSnapshotPerPcs) {
  auto sim = StartFleet(3);
  for (int n = 1; n <= 3; ++n) {
    const std::string values = "4100\n" + std::to_string(n) + "\n4101\n" + std::to_string(10 * n) + "\n";
    ASSERT_EQ(Run({"batch", "--pcs", Pcs(n), "--file", WriteFile("v.ini", QByteArray::fromStdString(values))}), 0);
  }
  const std::string file = WriteFile("new.ini", "4100\n7\n4101\n7\n");
  std::string out;
  EXPECT_EQ(
      Run({"read", "--pcs", Pcs(1), Pcs(2), Pcs(3), "--file", file, "--out", Path("snaps"), "--parallel", "3"}, &out),
      0)
      << out;
  EXPECT_EQ(
      Run({"batch", "--pcs", Pcs(1), Pcs(2), Pcs(3), "--file", file, "--backup", Path("backup"), "--parallel", "3"},
          &out),
      0)
      << out;
  // A backup is a new file of its own per PCS and run.
  for (int n = 1; n <= 3; ++n) {
    const std::string expected = "4100\r\n" + std::to_string(n) + "\r\n4101\r\n" + std::to_string(10 * n) + "\r\n";
    EXPECT_EQ(ReadAll(Path("snaps/" + Pcs(n) + ".ini")).toStdString(), expected) << Pcs(n);
    const QStringList backups = QDir(QString::fromStdString(Path("backup")))
                                    .entryList({QString::fromStdString(Pcs(n)) + "-*.ini"}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << Pcs(n);
    EXPECT_EQ(ReadAll(Path("backup/" + backups.front().toStdString())).toStdString(), expected) << Pcs(n);
  }
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(ReadBack(Pcs(n), 502, 4100, 2), (std::vector<int>{7, 7}));
}

// Reads share the batch's refusals and its codes, and a snapshot is whole or not there.
TEST_F(CliRead, RefusedReadLeavesNoSnapshot) {
  auto sim = StartFleet(2, {"--pcs", Pcs(2), "--refuse", "4101"});
  const std::string file = WriteFile("names.ini", "4100\n0\n4101\n0\n");
  std::string out;
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), Pcs(2), "--file", file, "--out", Path("snaps")}, &out), 4) << out;
  EXPECT_NE(out.find("PCS 127.0.1.2: read 1 of 2 registers, then: reading register 4101: the PCS refused it "
                     "(illegal data address)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("snaps/127.0.1.1.ini"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("snaps/127.0.1.2.ini"))));

  // Without a snapshot, the batch writes nothing.
  EXPECT_EQ(
      Run({"batch", "--backup", Path("b.ini"), "--pcs", Pcs(2), "--file", WriteFile("w.ini", "4100\n5\n4101\n5\n")},
          &out),
      4)
      << out;
  EXPECT_EQ(ReadBack(Pcs(2), 502, 4100, 1), std::vector<int>{0});
}

// A snapshot replaces what was at its path in one step: a file there keeps its permissions; a
// symbolic link is never written through; and a snapshot that cannot be written leaves what
// was there as it was and no file of its own beside it.
TEST_F(CliRead, ASnapshotReplacesWhatWasThereWholeOrNotAtAll) {
  auto sim = StartFleet(1);
  const std::string file = WriteFile("names.ini", "4100\n0\n");
  const QByteArray snapshot = "4100\r\n0\r\n";
  const auto leftovers = [this] {
    return QDir(QString::fromStdString(Path(""))).entryList({"*.kelvane-*"}, QDir::Files | QDir::Hidden);
  };
  std::string out;

  const std::string kept = WriteFile("kept.ini", "old");
#ifndef _WIN32  // file modes, the umask, symbolic links (which Wine cannot make) and pipes are POSIX's
  const auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  ::chmod(kept.c_str(), 0640);
#endif
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", kept}, &out), 0) << out;
  EXPECT_EQ(ReadAll(kept), snapshot);
#ifndef _WIN32
  EXPECT_EQ(mode(kept), 0640u);

  const std::string target = WriteFile("target.ini", "old");
  const std::string link = Path("link.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", link}, &out), 1) << out;
  EXPECT_NE(out.find("the snapshot cannot be written: a symbolic link"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());

  const mode_t mask = ::umask(022);
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", Path("new.ini")}, &out), 0) << out;
  ::umask(mask);
  EXPECT_EQ(mode(Path("new.ini")), 0644u);
#endif

  // A folder where the file should be (in a folder given as --out, the snapshot is ADDRESS.ini
  // there), a pipe, and a file where a folder should be.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("a folder/127.0.1.1.ini"))));
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", Path("a folder")}, &out), 1) << out;
  EXPECT_NE(out.find("the snapshot cannot be written: not a regular file"), std::string::npos) << out;
#ifndef _WIN32
  // A pipe (or a device) at the path stays what it is.
  const std::string pipe = Path("pipe.ini");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", pipe}, &out), 1) << out;
  EXPECT_NE(out.find("the snapshot cannot be written: not a regular file"), std::string::npos) << out;
  struct stat st {};
  EXPECT_TRUE(::stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
#endif
  EXPECT_EQ(Run({"read", "--pcs", Pcs(1), "--file", file, "--out", Path("kept.ini/s.ini")}, &out), 1) << out;
  EXPECT_NE(out.find("the snapshot cannot be written: cannot make the folder"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(kept), snapshot);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A quick look at a run of registers, without a file: one line a register, in order, and one
// JSON object a register; only reads reach the server and no snapshot is written.
TEST_F(CliRead, QuickLookPrintsEachRegisterOfTheRun) {
  auto server = StartServer("127.0.0.6", kPresets);
  const QStringList before = QDir::current().entryList(QDir::Files);
  std::string out;
  EXPECT_EQ(Run({"read", "--pcs", "127.0.0.6", "--register", "4100", "--count", "10"}, &out), 0) << out;
  std::string expected;
  for (int reg = 4100; reg < 4110; ++reg)
    expected += std::to_string(reg) + " = " + std::to_string(reg < 4105 ? kPreset[reg - 4100] : 0) + "\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(Requests(*server, 3), 10) << server->Output();
  EXPECT_EQ(Requests(*server, 6), 0) << server->Output();
  EXPECT_EQ(QDir::current().entryList(QDir::Files), before) << "a quick look writes no file";

  EXPECT_EQ(Run({"--json", "read", "--pcs", "127.0.0.6", "--register", "4101", "--count", "2"}, &out), 0) << out;
  const auto registers = With(JsonLines(out), "event", "register");
  ASSERT_EQ(registers.size(), 2u) << out;
  EXPECT_EQ(registers[1]["register"].toInt(), 4102);
  EXPECT_EQ(registers[1]["value"].toInt(), 13);
  EXPECT_EQ(registers[1]["pcs"].toString(), "127.0.0.6");
  const auto result = With(JsonLines(out), "result", "read");
  ASSERT_EQ(result.size(), 1u) << out;
  EXPECT_EQ(result[0]["message"].toString(), "2 registers read");
}

// A PCS on another port behind a gateway that serves unit 7 only: every connection goes to the
// port given and every request, read or write, carries the unit given.
TEST_F(CliRead, PortAndUnitReachAPcsBehindAGateway) {
  auto server = StartServer("127.0.0.6", {"4100=11", "port=1502", "unit=7"}, 1502);
  const std::string file = WriteFile("pairs.ini", "4100\n21\n4101\n22\n");
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  const Case cases[] = {
      {{"read", "--pcs", "127.0.0.6", "--port", "1502", "--unit", "7", "--register", "4100"}, 0},
      {{"batch", "--pcs", "127.0.0.6", "--port", "1502", "--unit", "7", "--file", file}, 0},
      {{"batch", "--verify", "--pcs", "127.0.0.6", "--port", "1502", "--unit", "7", "--file", file}, 0},
      // Unit 1, which the gateway does not serve: refused.
      {{"read", "--pcs", "127.0.0.6", "--port", "1502", "--register", "4100"}, 4},
      {{"batch", "--pcs", "127.0.0.6", "--port", "1502", "--file", file}, 4},
      // Port 502, where nothing listens: no connection.
      {{"read", "--pcs", "127.0.0.6", "--unit", "7", "--register", "4100"}, 3},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::string out;
    EXPECT_EQ(Run(c.args, &out), c.exit) << out;
  }
  std::string out;
  EXPECT_EQ(
      Run({"read", "--pcs", "127.0.0.6", "--port", "1502", "--unit", "7", "--register", "4100", "--count", "2"}, &out),
      0);
  EXPECT_NE(out.find("\n4100 = 21\n4101 = 22\n"), std::string::npos) << out;
  const std::string log = server->Output();
  EXPECT_NE(log.find("unit 7, function 6 register 4101"), std::string::npos) << log;
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "FILE": a batch file of one pair
  int code;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliReadUsage : public CliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliReadUsage, Code) {
  std::vector<std::string> args = GetParam().args;
  bool file = false;
  for (std::string& a : args)
    if (a == "FILE") a = WriteFile("one.ini", "4100\n1\n"), file = true;
  std::string out;
  EXPECT_EQ(Run(args, &out, 20000), GetParam().code) << out;
  // A snapshot never takes the place of the batch file.
  if (file) {
    EXPECT_EQ(ReadAll(Path("one.ini")).toStdString(), "4100\n1\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliReadUsage,
    testing::Values(
        UsageCase{"DryRunAndVerify", {"batch", "--pcs", "127.0.1.1", "--file", "FILE", "--dry-run", "--verify"}, 2},
        UsageCase{
            "DryRunAndSkip", {"batch", "--pcs", "127.0.1.1", "--file", "FILE", "--dry-run", "--skip-unchanged"}, 2},
        UsageCase{"ReadWithoutFileOrRegister", {"read", "--pcs", "127.0.1.1"}, 2},
        UsageCase{"ReadFileAndRegister", {"read", "--pcs", "127.0.1.1", "--file", "FILE", "--register", "1"}, 2},
        UsageCase{"CountWithoutRegister", {"read", "--pcs", "127.0.1.1", "--file", "FILE", "--count", "2"}, 2},
        UsageCase{"CountPastTheLastRegister", {"read", "--pcs", "127.0.1.1", "--register", "65530", "--count", "7"}, 2},
        UsageCase{"OutOfAQuickLook", {"read", "--pcs", "127.0.1.1", "--register", "1", "--out", "FILE"}, 2},
        UsageCase{"AddressWithALeadingZero", {"read", "--pcs", "127.0.0.02", "--file", "FILE"}, 2},
        UsageCase{"PortZero", {"batch", "--pcs", "127.0.1.1", "--file", "FILE", "--port", "0"}, 2},
        UsageCase{"UnitPast255", {"read", "--pcs", "127.0.1.1", "--register", "1", "--unit", "256"}, 2},
        UsageCase{"UnitOfAnUpdate", {"update", "--pcs", "127.0.1.1", "--firmware", "FILE", "--unit", "7"}, 2},
        UsageCase{"SnapshotOverTheBatchFile", {"read", "--pcs", "127.0.1.1", "--file", "FILE", "--out", "FILE"}, 2},
        UsageCase{"BackupOverTheBatchFile", {"batch", "--pcs", "127.0.1.1", "--file", "FILE", "--backup", "FILE"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane::test::cli
