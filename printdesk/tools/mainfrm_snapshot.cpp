// Shows the main window as the operator sees it while typing a person's
// details, for a screenshot of the window; it closes itself after a while.
// Usage: mainfrm_snapshot <program dir> [seconds]
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include "main_frm.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const QString dir = arguments.size() > 1 ? arguments[1] : QDir::currentPath();
  const int seconds = arguments.size() > 2 ? arguments[2].toInt() : 10;
  printdesk::MainFrm window(dir);
  window.move(0, 0);
  window.show();
  window.BeginDetailsEntry();
  const struct { const char* box; const char* text; } kSample[] = {
      {"Text2", "\xE5\xBC\xA0\xE4\xB8\x89 Zhang San"},  // the name in Chinese and Latin letters
      {"Text3", "010-62751234"},
      {"Text4", "100871"},
      {"Text5", "\xE5\x8C\x97\xE4\xBA\xAC"},  // Beijing
  };
  for (const auto& sample : kSample) {
    window.findChild<QLineEdit*>(QString::fromLatin1(sample.box))->setText(
        QString::fromUtf8(sample.text));
  }
  QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
  return application.exec();
}
