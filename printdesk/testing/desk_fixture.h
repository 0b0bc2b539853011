// The program as its operator meets it, for the command tests: a program
// directory with its store that is also the working directory (as the
// program arranges it at start-up), the main window shown, the library bound
// from a given file, its reports routed to message boxes as in the program.
#pragma once

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "find_control.h"
#include "testing/program_dir.h"
#include "window/main_window.h"

namespace printdesk::testing {

class DeskFixture {
 public:
  // `libraryPath` empty: the real library beside the test program.
  explicit DeskFixture(const QString& libraryPath = QString());
  // The same desk on the record store `storeLocation` (a server URL); the
  // program directory stays its working folder.
  DeskFixture(const QString& libraryPath, const QString& storeLocation);
  ~DeskFixture();
  DeskFixture(const DeskFixture&) = delete;
  DeskFixture& operator=(const DeskFixture&) = delete;

  bool ready() const { return ready_; }
  MainFrm& window() { return *window_; }
  const ProgramDir& dir() const { return dir_; }

  template <class T>
  T* Control(const char* name) {
    return testing::FindControl<T>(window_.get(), name);
  }
  QString Message() { return Control<QLabel>("LabelMess")->text(); }
  bool AllButtonsEnabled(bool enabled);
  bool HasPicture(const char* imageBox) { return !Control<QLabel>(imageBox)->pixmap().isNull(); }

  // Lays testdata/<name> on the reader: copies it over "input.bmp".
  bool PlaceFinger(const QString& testdataName);
  bool LiftFinger();

  // Presses `key` on `target` (the window by default) and waits until the
  // command it starts has ended, answering every message box with `answer`
  // (boxes without that button with their escape button). Returns the texts
  // of the boxes; their captions are in lastCaptions().
  QStringList Press(int key, QMessageBox::StandardButton answer = QMessageBox::Ok,
                    QWidget* target = nullptr);
  const QStringList& lastCaptions() const { return lastCaptions_; }

  // Presses Esc once the command started by the next Press has run `ms`.
  void PressEscAfter(int ms);

  // The texts the message line showed whenever the running command let
  // events through, each change once, since the last Press began.
  const QStringList& messagesShown() const { return messagesShown_; }

  // A command still waiting after this long is stopped with Esc, and the
  // test learns of it here.
  bool watchdogFired() const { return watchdogFired_; }

 private:
  ProgramDir dir_;
  QString previousDir_;
  std::unique_ptr<MainFrm> window_;
  QStringList lastCaptions_;
  QStringList messagesShown_;
  QTimer messageWatcher_;
  bool ready_ = false;
  bool watchdogFired_ = false;
};

}  // namespace printdesk::testing
