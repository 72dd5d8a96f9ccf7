// kelvane-cli batch against simulated PCS and against the libmodbus server of the tests, and
// the exit codes of the failures that end the tool before or at the first PCS.
#include "../sim/SimPeers.h"
#include "CliRun.h"
#include "support/NumberWords.h"

#include <modbus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace kelvane::test::cli {
namespace {

using simtest::ReadBack;

// Pairs register 4100 + i = i + 1 for i < count.
QByteArray Pairs(int count, int first = 4100) {
  QByteArray text;
  for (int i = 0; i < count; ++i) text += QByteArray::number(first + i) + '\n' + QByteArray::number(i + 1) + '\n';
  return text;
}

using CliBatch = CliTest;

TEST_F(CliBatch, RefusalOnOneOfThreePcsStopsOnlyThatOne) {
  auto sim = StartFleet(3, {"--pcs", Pcs(2), "--refuse", "4101"});
  const std::string file = WriteFile("three.ini", Pairs(3));
  std::string out;
  EXPECT_EQ(Run({"batch", "--pcs", Pcs(1), Pcs(2), Pcs(3), "--file", file, "--parallel", "3"}, &out), 4) << out;
  // The summary: one line a PCS, in command-line order.
  const size_t table = out.find("PCS ");
  ASSERT_NE(table, std::string::npos) << out;
  const std::string summary = out.substr(table);
  EXPECT_NE(summary.find("127.0.1.1        3/3          Parameter setting complete"), std::string::npos) << out;
  EXPECT_NE(summary.find("127.0.1.2        1/3          register 4101: the PCS refused 2 (illegal data address)"),
            std::string::npos)
      << out;
  EXPECT_NE(summary.find("127.0.1.3        3/3          Parameter setting complete"), std::string::npos) << out;

  const std::map<int, std::vector<int>> held = {{1, {1, 2, 3}}, {3, {1, 2, 3}}};
  for (const auto& [n, values] : held) EXPECT_EQ(ReadBack(Pcs(n), 502, 4100, 3), values) << Pcs(n);
  // The refusing PCS refuses a read of 4101 too.
  EXPECT_EQ(ReadBack(Pcs(2), 502, 4100, 1), std::vector<int>{1});
  EXPECT_EQ(ReadBack(Pcs(2), 502, 4102, 1), std::vector<int>{0});
  EXPECT_TRUE(
      SessionLog().contains("batch on PCS 127.0.1.2: 1 of 3 pairs written, register 4101: "
                            "the PCS refused 2 (illegal data address)"))
      << SessionLog().toStdString();
}

// Ctrl-C between pairs: the pair under way ends, the summary says how far each PCS got, and
// exactly those pairs are on the PCS.
TEST_F(CliBatch, InterruptEndsAfterThePairUnderWay) {
  if (!ChildProcess::CanInterrupt()) GTEST_SKIP() << kNoInterrupt;
  auto sim = StartFleet(2);
  auto cli = Start(
      {"--json", "batch", "--pcs", Pcs(1), Pcs(2), "--file", WriteFile("long.ini", Pairs(100)), "--parallel", "2"});
  ASSERT_TRUE(cli->WaitForLine("\"pairs_written\":5,", 10000)) << cli->Output();
  EXPECT_EQ(cli->Stop(10000, StopKind::Interrupt), 130) << cli->Output();

  const auto results = With(JsonLines(cli->Output()), "result", "batch");
  ASSERT_EQ(results.size(), 2u) << cli->Output();
  // The PCS run side by side, so only the one that was seen at five is known to be that far.
  EXPECT_GE(std::max(results[0]["pairs_written"].toInt(), results[1]["pairs_written"].toInt()), 5);
  for (const QJsonObject& r : results) {
    const int written = r["pairs_written"].toInt();
    EXPECT_LT(written, 100);
    EXPECT_EQ(r["exit"].toInt(), 130);
    std::vector<int> expected(100, 0);
    for (int i = 0; i < written; ++i) expected[i] = i + 1;
    EXPECT_EQ(ReadBack(r["pcs"].toString().toStdString(), 502, 4100, 100), expected)
        << r["pcs"].toString().toStdString();
  }
  EXPECT_EQ(With(JsonLines(cli->Output()), "type", "summary").at(0)["exit"].toInt(), 130);
}

TEST_F(CliBatch, HundredPairsReadBackFromTheLibmodbusServer) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.5", "4300"});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.5:502")) << server.Output();
  std::string out;
  EXPECT_EQ(Run({"batch", "--pcs", "127.0.0.5", "--file", WriteFile("hundred.ini", Pairs(100))}, &out), 0) << out;

  modbus_t* client = modbus_new_tcp("127.0.0.5", 502);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(modbus_connect(client), 0);
  std::vector<uint16_t> values(100);
  EXPECT_EQ(modbus_read_registers(client, 4100, 100, values.data()), 100);
  modbus_close(client);
  modbus_free(client);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], i + 1) << "register " << 4100 + i;
}

// Failures before or at the first PCS, each with its own code.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "FILE": a batch file of one pair; "FW": a small firmware file
  int code;
  bool password = true;
  const char* says = "";  // a line of the output holds this, exactly once
  SimProcess::Environment env = {};
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class CliExit : public CliTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(CliExit, Code) {
  const ExitCase& c = GetParam();
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "FILE") a = WriteFile("one.ini", "4100\n1\n");
    if (a == "FW") a = WriteFile("fw.bin", "firmware");
  }
  std::string out;
  EXPECT_EQ(Run(args, &out, 20000, c.password, c.env), c.code) << out;
  const std::string says = c.says;
  const size_t at = out.find(says);
  EXPECT_NE(at, std::string::npos) << says << "\n" << out;
  if (!says.empty()) {
    EXPECT_EQ(out.find(says, at + 1), std::string::npos) << "said twice: " << says << "\n" << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliExit,
    testing::Values(ExitCase{"NoCommand", {}, 2},
                    ExitCase{"UnknownOption", {"batch", "--pcs", "127.0.1.1", "--fast"}, 2},
                    ExitCase{"NotAnAddress", {"batch", "--pcs", "pcs-one"}, 2},
                    ExitCase{"NoFirmwareOption", {"update", "--pcs", "127.0.1.1"}, 2},
                    ExitCase{"ParallelZero", {"batch", "--pcs", "127.0.1.1", "--parallel", "0"}, 2},
                    ExitCase{"NoBatchFile",
                             {"batch", "--pcs", "127.0.1.1", "--file", "/nonexistent/x.ini"},
                             1,
                             true,
                             "kelvane-cli: batch file /nonexistent/x.ini: No such file or directory"},
                    ExitCase{"BatchFileIsAFolder",
                             {"batch", "--pcs", "127.0.1.1", "--file", "/"},
                             1,
                             true,
                             "kelvane-cli: batch file /: Is a directory"},
                    ExitCase{"MalformedPassword",
                             {"update", "--pcs", "127.0.1.1", "--firmware", "FW"},
                             2,
                             false,
                             "kelvane-cli: KELVANE_UNLOCK_PASSWORD: character 1 is not a capital letter",
                             {{"KELVANE_UNLOCK_PASSWORD", "abc123456"}}},
                    ExitCase{"NoFirmwareFile", {"update", "--pcs", "127.0.1.1", "--firmware", "/nonexistent/fw"}, 1},
                    ExitCase{"NoPassword", {"update", "--pcs", "127.0.1.1", "--firmware", "FW"}, 1, false},
                    ExitCase{"ServerAddressNotOurs",
                             {"update", "--pcs", "127.0.1.1", "--firmware", "FW", "--server-ip", "198.18.0.99"},
                             1},
                    ExitCase{"NoPcsListening",
                             {"batch", "--pcs", "127.0.1.9", "--file", "FILE"},
                             3,
                             true,
                             "PCS 127.0.1.9: cannot connect: connection refused"},
                    ExitCase{"NoRouteToPcs",
                             {"update", "--pcs", "198.19.0.1", "--firmware", "FW", "--join-timeout", "0"},
                             3,
                             true,
                             "unlock message to PCS 198.19.0.1 failed: cannot connect: no route to host"},
                    ExitCase{"NoHostBehindPcsAddress",
                             {"batch", "--pcs", "198.18.0.99", "--file", "FILE"},
                             3,
                             true,
                             "PCS 198.18.0.99: cannot connect: no answer within 2 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// A PCS that never answers: no reply, the next PCS still gets its pairs, and the first
// failing PCS in command-line order gives the code.
TEST_F(CliBatch, FirstFailingPcsInCommandLineOrderGivesTheCode) {
  auto sim = StartFleet(2, {"--pcs", Pcs(2), "--no-reply"});
  std::string out;
  EXPECT_EQ(Run({"batch", "--pcs", "127.0.1.9", Pcs(2), Pcs(1), "--file", WriteFile("one.ini", "4100\n1\n"),
                 "--parallel", "3"},
                &out),
            3)
      << out;
  EXPECT_EQ(Run({"batch", "--pcs", Pcs(2), Pcs(1), "--file", WriteFile("one.ini", "4100\n1\n")}, &out), 5) << out;
  EXPECT_EQ(ReadBack(Pcs(1), 502, 4100, 1), std::vector<int>{1});
}

// The file is checked whole before any PCS is connected to: each fault gives its message
// (file and line), exit 2 (1 for a path that is no file at all), and the server sees no
// connection at all. `check` gives the same
// verdict without a PCS, and prints the pairs of a good file as they will be written.
TEST_F(CliBatch, AFaultyFileIsRefusedBeforeAnyPcsIsConnected) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.5", "4300"});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.5:502")) << server.Output();
#ifndef _WIN32  // a pipe and a device in the file system are POSIX's
  const std::string fifo = Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = Path("zero.ini");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
#endif
  const struct {
    const char* name;
    QByteArray content;   // written to NAME.ini unless it is made above
    std::string message;  // behind the file's path
    int exit = 2;
  } cases[] = {
      {"letters", "10\n1\nabc\n2\n", " line 3: no number"},
      {"blank", "10\n1\n\n11\n2\n", " line 3: no number"},
      {"range", "10\n1\n11\n70000\n", " line 4: 70000 is outside 0..65535"},
      {"unpaired", "10\n1\n4105\n", " line 3: register 4105 has no value line"},
      {"long", "10\n1\n" + QByteArray(10 << 20, '7') + "\n2\n", " line 3: longer than 4096 bytes"},
#ifndef _WIN32
      {"fifo", {}, " is not a regular file", 1},
      {"zero", {}, " is not a regular file", 1},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".ini";
    const std::string file = c.content.isNull() ? Path(name) : WriteFile(name, c.content);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"batch", "--pcs", "127.0.0.5", "--file", file},
          std::vector<std::string>{"check", "--file", file}}) {
      std::string out;
      EXPECT_EQ(Run(args, &out), c.exit) << out;
      EXPECT_NE(out.find(file + c.message), std::string::npos) << out;
    }
  }
  EXPECT_EQ(server.Output().find("connection accepted"), std::string::npos) << server.Output();

  std::string out;
  const std::string good = WriteFile("good.ini", "4100 kW\r\n7 %\n4101\n65535\n\n");
  EXPECT_EQ(Run({"check", "--file", good}, &out), 0) << out;
  EXPECT_NE(out.find("line 1: register 4100 = 7\nline 3: register 4101 = 65535\n"), std::string::npos) << out;
  EXPECT_EQ(Run({"batch", "--pcs", "127.0.0.5", "--file", good}, &out), 0) << out;
  EXPECT_EQ(ReadBack("127.0.0.5", 502, 4100, 2), (std::vector<int>{7, 65535}));
}

#ifndef _WIN32  // the limit of open files (ulimit) is POSIX's
// A thousand PCS at once: the tool raises its soft limit of open files to the hard limit and
// writes every PCS; with a hard limit too low for them it says so before any connection,
// rather than let a PCS fail as if it could not be reached.
TEST_F(CliBatch, AThousandPcsAtOnceWithinTheOpenFilesLimit) {
  constexpr int kCount = 1000;
  // Four simulators of 250 PCS each, 127.0.1.1-250 to 127.0.4.1-250.
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> pcs;
  for (int net = 1; net <= 4; ++net) {
    const std::string first = "127.0." + std::to_string(net) + ".1";
    sims.push_back(std::make_unique<SimProcess>(KELVANE_SIM_PATH,
                                                std::vector<std::string>{"--listen", first, "--pcs-count", "250"},
                                                SimProcess::Environment{{"KELVANE_UNLOCK_PASSWORD", kPassword}}));
    for (int n = 1; n <= 250; ++n) pcs.push_back("127.0." + std::to_string(net) + "." + std::to_string(n));
  }
  for (const auto& sim : sims) {
    size_t at = 0;
    for (int i = 0; i < 250; ++i, ++at) ASSERT_TRUE(sim->WaitForLine("sim: PCS listening on ", 10000, at, &at));
  }
  const std::string file = WriteFile("one.ini", "4100\n7\n");
  const auto run = [&](const std::string& hard, std::string* out) {
    // The soft limit first: a hard limit below the soft one is refused.
    std::vector<std::string> args = {"-c",         "ulimit -Sn 256 && ulimit -Hn \"$0\" && exec \"$@\"",
                                     hard,         KELVANE_CLI_PATH,
                                     "--json",     "batch",
                                     "--file",     file,
                                     "--parallel", std::to_string(kCount),
                                     "--pcs"};
    args.insert(args.end(), pcs.begin(), pcs.end());
    SimProcess shell("/bin/bash", args, CliEnvironment());
    const std::optional<int> code = shell.WaitForExit(60000);
    *out = shell.Output();
    return code.value_or(-1);
  };
  std::string out;
  EXPECT_EQ(run("512", &out), 2) << out.substr(0, 2000);
  EXPECT_NE(out.find("--parallel 1000 needs about 2032 open files; the limit is 512"), std::string::npos)
      << out.substr(0, 2000);
  for (const auto& sim : sims) EXPECT_EQ(sim->Output().find("pcs: connection"), std::string::npos);

  EXPECT_EQ(run("4096", &out), 0) << out.substr(0, 4000);
  const auto results = With(JsonLines(out), "result", "batch");
  EXPECT_EQ(results.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(With(results, "outcome", "complete").size(), static_cast<size_t>(kCount));
  for (const std::string& address : {pcs.front(), pcs[kCount / 2], pcs.back()})
    EXPECT_EQ(ReadBack(address, 502, 4100, 1), std::vector<int>{7}) << address;
}
#endif

// check and batch read the file as the dialog does: a number that runs on into more digits is
// named and nothing reaches the server; text of another kind behind a number is read as before.
TEST_F(CliBatch, ANumberRunningOnIntoDigitsIsRefusedBeforeAnyPcs) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.5", "4300"});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.5:502")) << server.Output();
  std::vector<int> written;
  int value = 0;
  for (const NumberWord& w : kNumberWords) {
    SCOPED_TRACE(w.line);
    ++value;
    const std::string file = WriteFile("words.ini", QByteArray(w.line) + "\n" + QByteArray::number(value) + "\n");
    const std::string says = w.reads < 0
                                 ? file + " line 1: \"" + w.line + "\" is not a number"
                                 : "line 1: register " + std::to_string(w.reads) + " = " + std::to_string(value);
    std::string out;
    EXPECT_EQ(Run({"check", "--file", file}, &out), w.reads < 0 ? 2 : 0) << out;
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_EQ(Run({"batch", "--pcs", "127.0.0.5", "--file", file}, &out), w.reads < 0 ? 2 : 0) << out;
    if (w.reads < 0) continue;
    written.push_back(w.reads);
    EXPECT_EQ(ReadBack("127.0.0.5", 502, w.reads, 1), std::vector<int>{value});
  }
  EXPECT_EQ(WrittenRegisters(server.Lines()), written) << server.Output();
}

#ifndef _WIN32  // the peak resident size of a child (kelvane_peak_resident): getrusage, Linux's
// The peak resident size that kelvane_peak_resident reported among `output`, in KiB; -1 when
// it did not.
long PeakResidentKiB(const std::string& output) {
  const std::string said = "peak resident: ";
  const std::size_t at = output.rfind(said);
  return at == std::string::npos ? -1 : std::stol(output.substr(at + said.size()));
}

// A batch file of any size, from a path or on standard input, is read in bounded memory: one
// whose pairs go past the bound and one whose fault comes only after 200 MB of blank lines
// each end with their message, no PCS is connected to, and the program's peak resident size
// stays within 16 MiB of that of a run on a one-line file.
TEST_F(CliBatch, AHugeFileOrInputIsRefusedInBoundedMemory) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.5", "4300"});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.5:502")) << server.Output();
  constexpr std::size_t kSize = 200 << 20;
  const std::string blankLine = std::string(4000, ' ') + '\n';
  const struct {
    const char* name;
    std::string head, repeated, tail;  // the file: head, repeated up to 200 MB, tail
    std::string fault;
  } files[] = {
      {"one.ini", "x\n", "", "", " line 1: no number"},
      {"pairs.ini", "", "4100\n500\n", "", " line 131073: more than 65536 pairs"},
      {"blanks.ini", "1\n2\n", blankLine, "3\n", " line 3: no number"},
  };
  std::map<std::string, long> reference;  // command and input: the peak of the one-line file
  for (const auto& f : files) {
    const std::string path = Path(f.name);
    {
      std::ofstream out(path, std::ios::binary);
      out << f.head;
      for (std::size_t size = f.head.size(); !f.repeated.empty() && size < kSize; size += f.repeated.size())
        out << f.repeated;
      out << f.tail;
    }
    for (const std::string command : {"check", "batch"}) {
      for (const bool input : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + " " + command + (input ? " from standard input" : ""));
        std::vector<std::string> args = {KELVANE_PEAK_RESIDENT, KELVANE_CLI_PATH, command};
        if (command == "batch") args.insert(args.end(), {"--pcs", "127.0.0.5"});
        args.insert(args.end(), {"--file", input ? "-" : path});
        // Through a pipe, as standard input mostly is; the file's path as the script's $0.
        const std::string script = input ? "cat \"$0\" | \"$@\"" : "exec \"$@\"";
        args.insert(args.begin(), {"-c", script, path});
        SimProcess cli("/bin/sh", args, CliEnvironment());
        ASSERT_EQ(cli.WaitForExit(60000), 2) << cli.Output();
        const std::string shown = input ? "standard input" : path;
        EXPECT_NE(cli.Output().find(shown + f.fault), std::string::npos) << cli.Output();
        const long peak = PeakResidentKiB(cli.Output());
        ASSERT_GT(peak, 0) << cli.Output();
        const std::string key = command + (input ? " -" : "");
        if (f.repeated.empty()) {
          reference[key] = peak;
        } else {
          EXPECT_LT(peak - reference[key], 16 << 10) << "peak " << peak << " KiB, one-line file " << reference[key];
        }
      }
    }
    std::remove(path.c_str());
  }
  EXPECT_EQ(server.Output().find("connection accepted"), std::string::npos) << server.Output();
}
#endif

}  // namespace
}  // namespace kelvane::test::cli
