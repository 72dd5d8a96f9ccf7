// A small window of the kinds of controls the dialog has, with Latin and Chinese text. With
// --screenshot FILE it grabs the whole screen once the window is up, saves it as PNG, prints
// the platform and the picture's size, and ends; it ends on its own within 20 s in any case.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--screenshot"));
  const QString out = at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();

  QWidget window;
  window.setWindowTitle(QStringLiteral("Kelvane probe"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Firmware update / 固件升级")));
  layout->addWidget(new QLineEdit(QStringLiteral("198.18.0.2")));
  layout->addWidget(new QCheckBox(QStringLiteral("Target 1: 储能变流器 PCS")));
  layout->addWidget(new QPushButton(QStringLiteral("Start")));
  window.move(40, 40);
  window.show();

  int result = 1;
  QTimer::singleShot(1500, &app, [&] {
    const QPixmap shot = window.screen()->grabWindow(0);
    if (!out.isEmpty() && !shot.isNull() && shot.save(out, "PNG")) {
      std::printf("platform %s, screenshot %dx%d\n", qPrintable(QGuiApplication::platformName()), shot.width(),
                  shot.height());
      result = 0;
    } else {
      std::printf("platform %s, no screenshot\n", qPrintable(QGuiApplication::platformName()));
    }
    std::fflush(stdout);
    if (!out.isEmpty()) app.quit();
  });
  QTimer::singleShot(20000, &app, &QApplication::quit);
  app.exec();
  return out.isEmpty() ? 0 : result;
}
