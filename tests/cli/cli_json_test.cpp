// The JSON stream of kelvane-cli against its description in the README: the tables of objects
// and outcome words there are read by this test, every object of real runs (a batch on four
// PCS that end in four different ways, an update) must fit them, and so must the README's own
// example objects.
#include "CliRun.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>

#include <map>
#include <set>

namespace kelvane::test::cli {
namespace {

// One member as a table row of the README states it. Only "number" and "word" are told apart by
// `type` in Misfit; a member of another type just has to be a string.
struct Member {
  QString name, type;  // type: text, number or word
  // False for a member named after the semicolon in its row. Such a member may be missing, but
  // when present it still has to have its type.
  bool always = true;
};

// Parse fills this and Misfit looks things up in it, so both must build the key of `objects`
// alike: type, one space, name. The value in `words` is the raw table cell, for example "read,
// batch", and is searched as text.
struct Description {
  std::map<QString, std::vector<Member>> objects;  // by "event joined", "result batch", "summary update"
  std::map<QString, QString> words;                // outcome word -> the results it may be in
};

// The README's section on the JSON stream, up to the next heading of its level or above.
QString JsonSection() {
  // The macro is a string literal joined to the path at compile time, so the README is found
  // whatever the working directory is.
  QFile file(QStringLiteral(KELVANE_SOURCE_DIR "/README.md"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const qsizetype begin = text.indexOf(QStringLiteral("### The JSON stream"));
  EXPECT_GE(begin, 0) << "README has no JSON section";
  // The pattern wants a space right after two or three signs, so a "####" heading stays inside the
  // section. With no later heading the section runs to the end of the text.
  const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("\\n#{2,3} ")), begin + 1);
  return text.mid(begin, end < 0 ? -1 : end - begin);
}

// Reads the tables line by line; header rows, rulers and prose match neither pattern and are
// passed over. For example "| event `joined` | `pcs` text; `port` number |" gives the key "event
// joined" with `pcs` required and `port` optional.
Description Parse(const QString& section) {
  Description d;
  static const QRegularExpression objectRow(QStringLiteral("^\\| (event|result|summary) `(\\w+)` \\| (.*) \\|$"));
  static const QRegularExpression member(QStringLiteral("`(\\w+)` (text|number|word)"));
  // The middle cell takes lower-case letters, commas and spaces only. An object row can't match
  // here, as its first cell starts with a bare word and not a backtick.
  static const QRegularExpression wordRow(QStringLiteral("^\\| `(\\w+)` \\| ([a-z, ]+) \\| .* \\|$"));
  for (const QString& line : section.split(u'\n')) {
    if (const auto m = objectRow.match(line); m.hasMatch()) {
      // The entry is made even when the cell names no members, so an object with nothing beyond
      // its type, name and time still has a row to be found.
      std::vector<Member>& members = d.objects[m.captured(1) + u' ' + m.captured(2)];
      const QString cell = m.captured(3);
      const qsizetype optionalFrom = cell.indexOf(u';');
      for (auto it = member.globalMatch(cell); it.hasNext();) {
        const auto mm = it.next();
        // Position decides: a member that starts before the first semicolon is required. Without a
        // semicolon `optionalFrom` is -1 and every member of the row is required.
        members.push_back({mm.captured(1), mm.captured(2), optionalFrom < 0 || mm.capturedStart() < optionalFrom});
      }
    } else if (const auto w = wordRow.match(line); w.hasMatch()) {
      d.words[w.captured(1)] = w.captured(2);
    }
  }
  return d;
}

// What is wrong with `o` by the description; empty when it fits.
std::string Misfit(const Description& d, const QJsonObject& o) {
  // The fraction needs exactly three digits: a time ending in 12:30:05.250Z fits, one ending in
  // 12:30:05Z doesn't. A missing time reads as an empty string and fails too.
  static const QRegularExpression rfc3339(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
  const QString type = o["type"].toString();
  if (!rfc3339.match(o["time"].toString()).hasMatch()) return "time is not RFC 3339 UTC with milliseconds";
  QString name;
  // Collects every member name the object may have; the last loop reports whatever is not in it.
  std::set<QString> known = {"type", "time"};
  if (type == "event" || type == "result") {
    // The member named like the type holds the name: type "event" with event "joined" looks up
    // "event joined".
    name = o[type].toString();
    known.insert(type);
  } else if (type == "summary") {
    // Unlike the name of an event or result, `command` is not added to `known` here, so the
    // summary's row in the README has to list it itself.
    name = o["command"].toString();
  } else {
    return "type is neither event, result nor summary";
  }
  const auto found = d.objects.find(type + u' ' + name);
  if (found == d.objects.end()) return "no row for " + (type + u' ' + name).toStdString();
  for (const Member& m : found->second) {
    known.insert(m.name);
    const QJsonValue v = o[m.name];
    // Undefined means that the key is missing. A JSON null is not undefined, so it goes on to the
    // type check and fails there, even for an optional member.
    if (v.isUndefined()) {
      if (m.always) return "lacks " + m.name.toStdString();
      continue;
    }
    if (m.type == "number" ? !v.isDouble() : !v.isString())
      return m.name.toStdString() + " is not " + m.type.toStdString();
    // A word has to be in the outcome table and also be listed there for this object's name, so a
    // word that fits one command's result can be wrong for another's.
    if (m.type == "word") {
      const auto word = d.words.find(v.toString());
      if (word == d.words.end()) return "outcome word " + v.toString().toStdString() + " is not in the table";
      if (!word->second.contains(name))
        return "outcome word " + v.toString().toStdString() + " is not for " + name.toStdString();
    }
  }
  // The other direction of the check: what the program writes but the README doesn't describe is a
  // misfit as well.
  for (auto it = o.begin(); it != o.end(); ++it)
    if (!known.contains(it.key())) return "member " + it.key().toStdString() + " is not described";
  return {};
}

class CliJson : public CliTest {
protected:
  // The lower bounds catch a change of table layout that the patterns no longer match. With an
  // empty description, the loop over the described kinds in the example test would pass without
  // checking anything. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    description_ = Parse(JsonSection());
    ASSERT_GE(description_.objects.size(), 10u);
    ASSERT_GE(description_.words.size(), 10u);
  }

  // Every line of `output` is an object that fits; returns them.
  std::vector<QJsonObject> Checked(const std::string& output) {
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
      if (line.isEmpty()) continue;
      const QJsonDocument document = QJsonDocument::fromJson(line);
      // A line that is no object is still added, as an empty one, so the count of returned objects
      // stays that of the non-empty lines.
      EXPECT_TRUE(document.isObject()) << "not a JSON object: " << line.toStdString();
      EXPECT_EQ(Misfit(description_, document.object()), "") << line.toStdString();
      objects.push_back(document.object());
    }
    return objects;
  }

  Description description_;
};

TEST_F(CliJson, ReadmeExamplesFitTheirDescription) {
  const QString section = JsonSection();
  // The 8 added to `begin` below is the length of this opening fence with its line break. Only the
  // first such block of the section is read.
  const qsizetype begin = section.indexOf(QStringLiteral("```json\n"));
  ASSERT_GE(begin, 0);
  const qsizetype end = section.indexOf(QStringLiteral("```"), begin + 8);
  const auto examples = Checked(section.mid(begin + 8, end - begin - 8).toStdString());
  // One example of each kind.
  std::set<QString> shown;
  for (const QJsonObject& o : examples)
    shown.insert(o["type"].toString() + u' ' +
                 o[o["type"].toString() == "summary" ? "command" : o["type"].toString()].toString());
  // Checked has shown that each example has a row; this shows that each row has an example.
  for (const auto& [kind, members] : description_.objects) EXPECT_TRUE(shown.contains(kind)) << kind.toStdString();
}

TEST_F(CliJson, BatchThatEndsFourWaysFitsTheDescription) {
  auto sim = StartFleet(3, {"--pcs", Pcs(2), "--refuse", "4101", "--pcs", Pcs(3), "--no-reply"});
  std::string out;
  EXPECT_EQ(Run({"--json", "--verbose", "batch", "--pcs", Pcs(1), Pcs(2), Pcs(3), "127.0.1.9", "--file",
                 WriteFile("pairs.ini", "4100\n1\n4101\n2\n4102\n3\n"), "--parallel", "4"},
                &out),
            4)
      << out;
  const auto objects = Checked(out);
  const auto results = With(objects, "result", "batch");
  ASSERT_EQ(results.size(), 4u) << out;
  std::map<QString, QJsonObject> byPcs;
  // Keyed by address, so the checks don't depend on the order in which parallel PCS finish. If an
  // address came twice, another would be missing, and its lookup would give an empty object whose
  // outcome fails.
  for (const QJsonObject& r : results) byPcs[r["pcs"].toString()] = r;

  EXPECT_EQ(byPcs["127.0.1.1"]["outcome"], "complete");
  const QJsonObject refused = byPcs["127.0.1.2"];
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["message"], "register 4101: the PCS refused 2 (illegal data address)");
  EXPECT_EQ(refused["register"], 4101);
  EXPECT_EQ(refused["value"], 2);
  // This 2 is the reason for the refusal; the `value` of 2 above is what the file wanted written
  // to 4101. They are equal here by coincidence.
  EXPECT_EQ(refused["code"], 2);
  EXPECT_EQ(refused["code_kind"], "failure");
  const QJsonObject silent = byPcs["127.0.1.3"];
  EXPECT_EQ(silent["outcome"], "no_reply");
  EXPECT_EQ(silent["register"], 4100);
  EXPECT_EQ(silent["value"], 1);
  // Nothing came back from this PCS, so there is no code to report.
  EXPECT_FALSE(silent.contains("code"));
  // The command line has no Connect button to send the person to.
  EXPECT_EQ(silent["message"], "No reply from PCS (register 4100). The connection to the PCS has been closed.");
  EXPECT_EQ(byPcs["127.0.1.9"]["outcome"], "connect_failed");
  EXPECT_EQ(byPcs["127.0.1.9"]["message"], "cannot connect: connection refused");

  const auto summary = With(objects, "type", "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["exit"], 4);
  EXPECT_EQ(objects.back()["type"], "summary") << "the summary comes last";
}

// The code is 2 here as in the batch above, so `code_kind` alone tells a refusal by exception from
// the other kind.
TEST_F(CliJson, RefusalByExceptionNamesTheExceptionCode) {
  auto sim = StartFleet(1, {"--registers", "4100", "--exceptions"});
  std::string out;
  EXPECT_EQ(Run({"--json", "batch", "--pcs", Pcs(1), "--file", WriteFile("pairs.ini", "4100\n1\n4101\n2\n")}, &out), 4)
      << out;
  const auto results = With(Checked(out), "result", "batch");
  ASSERT_EQ(results.size(), 1u) << out;
  EXPECT_EQ(results[0]["code"], 2);
  EXPECT_EQ(results[0]["code_kind"], "exception");
  EXPECT_EQ(results[0]["register"], 4101);
}

// No simulator is started: the check is expected to succeed on the file alone, with one event for
// each of its two pairs.
TEST_F(CliJson, CheckFitsTheDescription) {
  std::string out;
  EXPECT_EQ(Run({"--json", "check", "--file", WriteFile("pairs.ini", "4100\n1\n4101\n2\n")}, &out), 0) << out;
  const auto objects = Checked(out);
  EXPECT_EQ(With(objects, "event", "pair_read").size(), 2u) << out;
  EXPECT_EQ(With(objects, "result", "check").size(), 1u) << out;
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects.back()["type"], "summary");
}

TEST_F(CliJson, UpdateFitsTheDescription) {
  auto sim = StartFleet(1, {"--hmi-source", "pcs", "--idle-ms", "300"});
  std::string out;
  EXPECT_EQ(Run({"--json", "update", "--pcs", Pcs(1), "--firmware", WriteFile("fw.bin", QByteArray(300000, 'x')),
                 "--join-timeout", "10"},
                &out),
            0)
      << out;
  const auto objects = Checked(out);
  // Each event has to appear at least once; how often and in what order is left open.
  for (const char* name : {"listening", "firmware", "waiting", "joined", "progress", "complete", "target_line"})
    EXPECT_FALSE(With(objects, "event", name).empty()) << name << "\n" << out;
  const auto transfer = With(objects, "result", "transfer");
  ASSERT_EQ(transfer.size(), 1u) << out;
  EXPECT_EQ(transfer[0]["outcome"], "complete");
  EXPECT_EQ(With(objects, "result", "unlock").at(0)["outcome"], "sent");
  EXPECT_EQ(objects.back()["type"], "summary");
}

// The looks before and after a batch: a snapshot with a refused read, a dry run, and a
// verified batch with a backup that stops at a value not kept.
TEST_F(CliJson, ReadDryRunAndVerifyFitTheDescription) {
  // One fleet serves all three runs: PCS 2 refuses 4101 when it is read, and PCS 1 ignores writes
  // to 4101, which only the verified batch can notice.
  auto sim = StartFleet(2, {"--pcs", Pcs(2), "--refuse", "4101", "--pcs", Pcs(1), "--ignore-writes", "4101"});
  const std::string file = WriteFile("pairs.ini", "4100\n1\n4101\n2\n");
  std::string out;
  EXPECT_EQ(Run({"--json", "read", "--pcs", Pcs(1), Pcs(2), "--file", file, "--out", Path("snaps")}, &out), 4) << out;
  auto objects = Checked(out);
  const auto reads = With(objects, "result", "read");
  ASSERT_EQ(reads.size(), 2u) << out;
  // Taken by index, so the results are expected in the order in which the addresses were given.
  EXPECT_EQ(reads[0]["outcome"], "complete");
  EXPECT_EQ(reads[1]["outcome"], "refused");
  EXPECT_EQ(reads[1]["register"], 4101);
  EXPECT_EQ(reads[1]["code"], 2);
  // Two PCS were read but only one read was complete, and one snapshot is reported.
  EXPECT_EQ(With(objects, "event", "snapshot").size(), 1u) << out;

  // Has to come before the batch that writes: both pairs must still differ from the file for
  // `pairs_equal` to be 0.
  EXPECT_EQ(Run({"--json", "batch", "--dry-run", "--pcs", Pcs(1), "--file", file}, &out), 0) << out;
  objects = Checked(out);
  EXPECT_EQ(With(objects, "event", "compared").size(), 2u) << out;
  EXPECT_EQ(With(objects, "result", "batch").at(0)["pairs_equal"], 0);
  EXPECT_EQ(With(objects, "result", "batch").at(0)["outcome"], "planned") << "a dry run writes nothing";

  EXPECT_EQ(Run({"--json", "batch", "--verify", "--backup", Path("b.ini"), "--pcs", Pcs(1), "--file", file}, &out), 8)
      << out;
  objects = Checked(out);
  const auto batch = With(objects, "result", "batch");
  ASSERT_EQ(batch.size(), 1u) << out;
  EXPECT_EQ(batch[0]["outcome"], "not_kept");
  // `held` is what the register still has after the ignored write, `value` what the file asked
  // for.
  EXPECT_EQ(batch[0]["held"], 0);
  EXPECT_EQ(batch[0]["value"], 2);
  EXPECT_EQ(With(objects, "event", "way_back").size(), 1u) << out;
  EXPECT_EQ(objects.back()["type"], "summary");
}

// However a run that got past its options ends, its last object is its one summary, with the
// program's exit status.
TEST_F(CliJson, EveryWayARunEndsGivesOneSummaryLastWithItsStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit;
    // The defaults let most rows stop after the exit status: no extra environment, and a run that
    // ends by itself.
    SimProcess::Environment env = {};
    int interruptAfterMs = 0;  // Ctrl-C then
  };
  // Also stands in as the firmware in the password case, so that the run can't fail for a missing
  // file instead.
  const std::string good = WriteFile("good.ini", "4100\n1\n");
  const Case cases[] = {
      {"check of a good file", {"check", "--file", good}, 0},
      {"a fault in the batch file", {"batch", "--pcs", "127.0.1.9", "--file", WriteFile("bad.ini", "4100\nx\n")}, 2},
      {"a batch file that is missing", {"batch", "--pcs", "127.0.1.9", "--file", Path("none.ini")}, 1},
      {"a read file that is missing", {"read", "--pcs", "127.0.1.9", "--file", Path("none.ini")}, 1},
      {"a firmware that is missing", {"update", "--pcs", "127.0.1.9", "--firmware", Path("none.bin")}, 1},
      {"a malformed password",
       {"update", "--pcs", "127.0.1.9", "--firmware", good},
       2,
       {{"KELVANE_UNLOCK_PASSWORD", "abc"}}},
      {"a PCS that cannot be reached", {"read", "--pcs", "127.0.1.9", "--register", "4100"}, 3},
      // Within the 2 s connect to an address that no host answers for.
      {"Ctrl-C while connecting", {"batch", "--pcs", "198.18.0.99", "--file", good}, 130, {}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.interruptAfterMs > 0 && !ChildProcess::CanInterrupt()) continue;  // see kNoInterrupt
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Started without waiting for its end, because the interrupt must be sent while it is still
    // running.
    auto cli = Start(args, true, c.env);
    if (c.interruptAfterMs > 0) {
      QThread::msleep(static_cast<unsigned long>(c.interruptAfterMs));
      cli->Send(StopKind::Interrupt);
    }
    // The wait comes before the output is parsed, since the summary is the last thing written. The
    // same status is then expected inside the summary.
    EXPECT_EQ(cli->WaitForExit(10000), c.exit) << cli->Output();
    const auto objects = Checked(cli->Output());
    ASSERT_FALSE(objects.empty()) << cli->Output();
    EXPECT_EQ(With(objects, "type", "summary").size(), 1u) << cli->Output();
    EXPECT_EQ(objects.back()["type"], "summary") << cli->Output();
    EXPECT_EQ(objects.back()["exit"].toInt(), c.exit) << cli->Output();
    // The first argument of each row is the command; `--json` was put before it only in the list
    // passed to the program.
    EXPECT_EQ(objects.back()["command"], QString::fromStdString(c.args[0])) << cli->Output();
    // A message without a single space is taken for a bare path; objects that have no message
    // pass.
    for (const QJsonObject& o : objects)
      EXPECT_TRUE(!o.contains("message") || o["message"].toString().contains(u' ')) << "a path is no message";
  }
}

}  // namespace
}  // namespace kelvane::test::cli
