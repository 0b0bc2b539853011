// Runs the main window's capture loop for a measurement (not a test):
// measure_waiting.sh samples its CPU time and file traffic while it waits for
// a finger, and times a finger laid on the reader until the capture.
//
// Usage: capture_wait_probe DIR enroll|match SECONDS [FINGER]
//   DIR     a working folder holding "200.bmp" and the reader's "input.bmp"
//   SECONDS how long the command waits; then Esc stops it, or, with FINGER,
//           FINGER is laid on the reader (renamed over "input.bmp" in one step)
//           and the probe prints the milliseconds until the enrollment ended
//           ("latency_ms N"; enroll only: the finger must enroll with grade A).
// It prints "waiting PID" once the command is waiting.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "state/program_state.h"
#include "store/store_connection.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 4) {
    std::fprintf(stderr, "usage: capture_wait_probe DIR enroll|match SECONDS [FINGER]\n");
    return 2;
  }
  const QString dir = arguments[1];
  const bool enroll = arguments[2] == QStringLiteral("enroll");
  const int seconds = arguments[3].toInt();
  const QString finger = arguments.size() > 4 ? arguments[4] : QString();
  QDir::setCurrent(dir);
  if (!printdesk::PrepareStore(QDir(dir).filePath(QStringLiteral("db1.mdb"))).ok()) return 2;

  printdesk::MainFrm window(dir);
  window.show();
  QElapsedTimer placed;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!placed.isValid() || !printdesk::mymodule1.detailsPending) return;
    std::printf("latency_ms %.1f\n", placed.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    application.quit();
  });
  QTimer::singleShot(0, &window, [&] {
    std::printf("waiting %d\n", int(getpid()));
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &window, [&] {
      if (finger.isEmpty()) {
        QCoreApplication::postEvent(&window,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QTimer::singleShot(200, &application, &QApplication::quit);
        return;
      }
      const QString next = QDir(dir).filePath(QStringLiteral("input.next"));
      QFile::remove(next);
      if (!QFile::copy(finger, next)) std::fprintf(stderr, "cannot copy %s\n", qPrintable(finger));
      placed.start();
      std::rename(qPrintable(next), qPrintable(QDir(dir).filePath(QStringLiteral("input.bmp"))));
      watch.start(1);
    });
    window.findChild<QPushButton*>(enroll ? QStringLiteral("Command1") : QStringLiteral("Command2"))
        ->click();
  });
  return application.exec();
}
