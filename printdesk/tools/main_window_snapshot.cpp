// Shows the main window as the operator sees it, for a screenshot: while
// typing a person's details (details entry), or after a match with the real
// library (--after-match: the finger of ENROLLED is enrolled and stored with
// long details, then MATCHED is laid on the reader and matched, and the
// result box answered). It closes itself after a while, or saves its own
// picture and ends.
// Usage: main_window_snapshot <dir> [seconds] [--save PNG]
//                         [--enroll ENROLLED | --after-match ENROLLED MATCHED
//                          | --duplicate ENROLLED AGAIN]
// (--enroll: details entry after a real enrollment of ENROLLED; --duplicate:
// with match=templates, ENROLLED enrolled and stored, then AGAIN, another
// impression of the finger, enrolled: the window in details entry after
// the question that names the stored record, answered Yes.)
// <dir> holds "200.bmp"; the window works there as in its own directory.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "commands/match_setting.h"
#include "state/program_state.h"
#include "store/store_connection.h"
#include "window/main_window.h"

namespace {

struct Sample {
  const char* box;
  const char* text;
};
// Long details, in Chinese and Latin letters.
constexpr Sample kSample[] = {
    {"Text2", "\xE9\x9F\xA9\xE6\xA2\x85\xE6\xA2\x85 Han Meimei"},
    {"Text3", "+86 10 1234 5678"},
    {"Text4", "100080"},
    {"Text5", "Zhongguancun Street 59, Haidian District, Beijing"},
};

QString Argument(const QStringList& arguments, const char* name, int offset = 1) {
  const int at = arguments.indexOf(QString::fromLatin1(name));
  return at > 0 && at + offset < arguments.size() ? arguments[at + offset] : QString();
}

bool Replace(const QString& source, const QString& target) {
  QFile::remove(target);
  return QFile::copy(source, target);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const QString dir = arguments.size() > 1 ? QDir(arguments[1]).absolutePath() : QDir::currentPath();
  const int seconds = arguments.size() > 2 ? arguments[2].toInt() : 10;
  const QString picture = Argument(arguments, "--save");
  const bool duplicate = arguments.contains(QStringLiteral("--duplicate"));
  const QString enrolled = arguments.contains(QStringLiteral("--enroll"))
                               ? Argument(arguments, "--enroll")
                               : duplicate ? Argument(arguments, "--duplicate")
                                           : Argument(arguments, "--after-match");
  const QString matched = Argument(arguments, "--after-match", 2);
  const QString again = Argument(arguments, "--duplicate", 2);
  if (duplicate) printdesk::SetMatchSetting(printdesk::Matcher::kTemplates);
  QDir::setCurrent(dir);
  if (!printdesk::PrepareStore(QDir(dir).filePath(QStringLiteral("db1.mdb"))).ok()) return 1;

  printdesk::MainFrm window(dir);
  window.move(0, 0);
  window.show();
  const auto box = [&window](const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name));
  };
  int status = 0;
  // Every message box (the match result) is answered with its default
  // button, a question with Yes.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "main_window_snapshot: box \"%s\"\n", qPrintable(box->text()));
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        yes->click();
      } else {
        box->accept();
      }
    }
  });
  answer.start(50);
  // Typed, then Tab: each box shows the start of its detail again.
  const auto type = [&] {
    for (const Sample& sample : kSample) {
      QLineEdit* edit = box(sample.box);
      edit->insert(QString::fromUtf8(sample.text));
      emit edit->editingFinished();
    }
  };
  QTimer::singleShot(200, &window, [&] {
    const QString input = QDir(dir).filePath(QStringLiteral("input.bmp"));
    if (enrolled.isEmpty()) {
      window.BeginDetailsEntry();
      type();
      return;
    }
    if (!Replace(enrolled, input)) status = 1;
    window.EnrollCommand();
    if (!printdesk::mymodule1.detailsPending) {
      std::fprintf(stderr, "main_window_snapshot: %s did not enroll with grade A\n",
                   qPrintable(enrolled));
      status = 1;
      return;
    }
    type();
    if (matched.isEmpty() && again.isEmpty()) return;  // details entry after a real enrollment
    window.EndDetailsEntry();
    window.SaveRecord();
    if (!Replace(duplicate ? again : matched, input)) status = 1;
    if (!duplicate) {
      window.MatchCommand();
      return;
    }
    window.EnrollCommand();
    if (!printdesk::mymodule1.detailsPending) status = 1;
    box("Text2")->insert(QStringLiteral("Han Meimei"));
  });
  QTimer::singleShot(seconds * 1000, &application, [&] {
    if (!picture.isEmpty() && !window.grab().save(picture)) status = 1;
    application.quit();
  });
  application.exec();
  return status;
}
