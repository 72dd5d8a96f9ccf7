#pragma once
// Running kelvane-cli and kelvane-sim as child processes in the test namespace, and reading
// what the tool printed.
#include "support/SessionLogPlace.h"
#include "support/SimProcess.h"
#include "support/TestSockets.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvane::test::cli {

constexpr const char* kPassword = "KLV204815";

// The PCS at 127.0.1.<n>.
inline std::string Pcs(int n) {
  std::string address("127.0.1.");
  address += std::to_string(n);
  return address;
}
// A line of the simulator's PCS `n` in a fleet: "[ADDR] text". (Built by appending: GCC 12
// at -O3 takes "literal" + temporary string for an overlapping copy.)
inline std::string SimLine(int n, const std::string& text) {
  std::string line("[");
  line += Pcs(n);
  line += "] ";
  line += text;
  return line;
}

// A simulator playing `count` PCS from 127.0.1.1 on port 502, started and listening.
inline std::unique_ptr<SimProcess> StartFleet(int count, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--listen", Pcs(1), "--pcs-count", std::to_string(count)};
  args.insert(args.end(), more.begin(), more.end());
  auto sim = std::make_unique<SimProcess>(KELVANE_SIM_PATH, args,
                                          SimProcess::Environment{{"KELVANE_UNLOCK_PASSWORD", kPassword}});
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(sim->WaitForLine("sim: PCS listening on ", 5000, at, &at)) << sim->Output();
    ++at;
  }
  return sim;
}

// A scratch folder for files and for the session log (in its state/).
class CliTest : public testing::Test {
protected:
  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

  std::string WriteFile(const std::string& name, const QByteArray& bytes) const {
    QFile file(QString::fromStdString(Path(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return Path(name);
  }

  // The environment of kelvane-cli: `env`, the password unless `password` is false or `env`
  // sets it, and the session log in the scratch folder.
  SimProcess::Environment CliEnvironment(bool password = true, SimProcess::Environment env = {}) const {
    if (!env.contains("KELVANE_UNLOCK_PASSWORD"))
      env["KELVANE_UNLOCK_PASSWORD"] = password ? std::optional<std::string>(kPassword) : std::nullopt;
    env[kStateVariable] = QDir::toNativeSeparators(QString::fromStdString(Path("state"))).toStdString();
    env["KELVANE_SESSION_LOG"] = std::nullopt;
    env["KELVANE_TRACE"] = std::nullopt;
    return env;
  }

  // kelvane-cli with `args`, the password in its environment unless `password` is false.
  std::unique_ptr<SimProcess> Start(const std::vector<std::string>& args, bool password = true,
                                    SimProcess::Environment env = {}) const {
    return std::make_unique<SimProcess>(KELVANE_CLI_PATH, args, CliEnvironment(password, std::move(env)));
  }

  // Runs it to its end (at most timeoutMs); the exit code, -1 when it did not end.
  int Run(const std::vector<std::string>& args, std::string* output = nullptr, int timeoutMs = 30000,
          bool password = true, SimProcess::Environment env = {}) const {
    auto cli = Start(args, password, env);
    const std::optional<int> code = cli->WaitForExit(timeoutMs);
    if (output) *output = cli->Output();
    return code.value_or(-1);
  }

  QByteArray SessionLog() const {
    QFile file(QString::fromStdString(Path(std::string("state/") + kSessionLogInState)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The JSON objects among the output lines, in order.
inline std::vector<QJsonObject> JsonLines(const std::string& output) {
  std::vector<QJsonObject> objects;
  for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
    if (!line.startsWith('{')) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    EXPECT_TRUE(document.isObject()) << line.toStdString();
    objects.push_back(document.object());
  }
  return objects;
}

// Those whose `key` member is `value` ("result": "batch", "event": "joined", ...).
inline std::vector<QJsonObject> With(const std::vector<QJsonObject>& objects, const char* key, const char* value) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& o : objects)
    if (o.value(QLatin1StringView(key)).toString() == QLatin1StringView(value)) found.push_back(o);
  return found;
}

}  // namespace kelvane::test::cli
