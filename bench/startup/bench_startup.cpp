// Time from process start to the first painted main dialog, beside a bare Qt dialog that
// shows nothing. Each sample is a fresh process (fork and exec of this program with
// --child), timed from just before the exec to the first paint event of its dialog. Both
// stamps are taken in the child, on the steady clock that every process shares: the first
// is handed to the new program with its arguments, and the child writes the line
// "painted <ms>" from inside that paint event.
#include "app/KelvaneApp.h"
#include "platform/DialogWindow.h"

#include <QApplication>
#include <QDialog>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Ends the child at the first paint of a top-level dialog, with the time since `start`.
class FirstPaint : public QObject {
public:
  explicit FirstPaint(Clock::time_point start) : m_start(start) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && qobject_cast<QDialog*>(watched)) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
      std::printf("painted %.3f\n", ms);
      std::fflush(stdout);
      _exit(0);
    }
    return false;
  }

private:
  Clock::time_point m_start;
};

int Child(int argc, char** argv, const std::string& which, Clock::time_point start) {
  QApplication app(argc, argv);
  FirstPaint filter(start);
  app.installEventFilter(&filter);
  if (which == "kelvane") {
    theApp.InitInstance();
  } else {
    QDialog bare;
    bare.show();
    app.exec();
  }
  return 1;  // never painted
}

// One sample: milliseconds from exec to the first paint, or a negative number on failure.
double Sample(const char* self, const char* which) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string start = std::to_string(Clock::now().time_since_epoch().count());
    execl(self, self, "--child", which, start.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buffer[64] = {};
  const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = -1;
  if (n <= 0 || std::sscanf(buffer, "painted %lf", &ms) != 1) return -1;
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
    return Child(argc, argv, argv[2], Clock::time_point(Clock::duration(std::stoll(argv[3]))));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Enough samples that the medians stand still on a busy 2-core machine (15 swung by a third).
  const int runs = 41;
  std::vector<double> tool, bare;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so that both see the same state of the machine.
    tool.push_back(Sample("/proc/self/exe", "kelvane"));
    bare.push_back(Sample("/proc/self/exe", "bare"));
  }
  if (*std::min_element(tool.begin(), tool.end()) < 0 || *std::min_element(bare.begin(), bare.end()) < 0) {
    std::fprintf(stderr, "a child did not paint\n");
    return 1;
  }
  const double t = Median(tool), b = Median(bare);
  const double limit = 1.5;
  const bool ok = t <= limit * b;
  std::printf(
      "| start to first painted dialog (median of %d, %s) | %.1f ms (%.2f × reference) | bare Qt dialog %.1f ms "
      "| ≤ %.1f × | %s |\n",
      runs, qgetenv("QT_QPA_PLATFORM").constData(), t, t / b, b, limit, ok ? "ok" : "NOT OK");
  return ok ? 0 : 1;
}
