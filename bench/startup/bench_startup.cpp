// Time from process start to the first painted main dialog, beside a bare Qt dialog that
// shows nothing. Each sample is a fresh process (fork and exec of this program with
// --child), timed from just before the exec to the child's line "painted", written from
// inside the first paint event of its dialog.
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

// Ends the child at the first paint of a top-level dialog.
class FirstPaint : public QObject {
protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && qobject_cast<QDialog*>(watched)) {
      std::fputs("painted\n", stdout);
      std::fflush(stdout);
      _exit(0);
    }
    return false;
  }
};

int Child(int argc, char** argv, const std::string& which) {
  QApplication app(argc, argv);
  FirstPaint filter;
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

// One sample: milliseconds from exec to "painted", or a negative number on failure.
double Sample(const char* self, const char* which) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, "--child", which, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buffer[64] = {};
  const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
  const auto end = std::chrono::steady_clock::now();
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || std::strncmp(buffer, "painted", 7) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv, argv[2]);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int runs = 15;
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
  std::printf("| start to first painted dialog (median of %d, %s) | %.1f ms | bare Qt dialog %.1f ms | - | %+.1f ms |\n",
              runs, qgetenv("QT_QPA_PLATFORM").constData(), t, b, t - b);
  return 0;
}
