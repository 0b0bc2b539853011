// The set-ups the desk's test programs share, as bases of their test objects:
//
//   StandInDeskTest  the desk as its operator meets it (DeskFixture), on the
//                    scripted stand-in library or on the real one: the
//                    stand-in is loaded once for the test program, a desk is
//                    opened by a test function and closed after it;
//   FreshWindowTest  the main window alone on a fresh store in a program
//                    directory of its own, shown, for the tests that call its
//                    commands and state procedures directly.
//
// A test object derives from one and calls its set-up from its own slots:
//
//   void initTestCase() { QVERIFY(LoadStandIn()); }
//   void cleanup() { QVERIFY(CloseDesk()); }
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "testing/desk_fixture.h"
#include "testing/find_control.h"
#include "testing/program_dir.h"
#include "testing/scripted_library.h"
#include "window/main_window.h"

namespace printdesk::testing {

// A text of window/messages.h as the window shows it.
inline QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

class StandInDeskTest : public QObject {
 protected:
  // Loads the stand-in, and lets the program outlive its windows; false when
  // the stand-in cannot be loaded.
  bool LoadStandIn();

  // A desk on the stand-in, whose script starts afresh: a capture takes
  // `samplesPerCapture` samples (ScriptedLibrary::SetSamplesPerCapture) and,
  // when `grades` are given, the enrollments are graded so. False when the
  // window could not be shown.
  bool OpenWithStandIn(int samplesPerCapture = 3, const std::vector<std::int32_t>& grades = {});
  // The same, with testdata/<finger> on the reader (captured at the third
  // sample).
  bool OpenWithFingerOnReader(const QString& finger, const std::vector<std::int32_t>& grades = {});
  // A desk on the real library beside the test program.
  bool OpenWithRealLibrary();

  // `key` starts its command from any control while the desk is idle (the
  // stand-in fails to open the command's handle, and the box says
  // `openFailure`), and nothing while a command runs or details are pending:
  // the library is not called then. For a desk just opened on the stand-in.
  void ExpectKeyStartsItsCommandOnlyWhenIdle(int key, const QString& openFailure);

  // Closes the desk of the test function (if one was opened); false when its
  // watchdog had to stop a command.
  bool CloseDesk();

  std::unique_ptr<ScriptedLibrary> standIn_;
  std::unique_ptr<DeskFixture> desk_;
};

class FreshWindowTest : public QObject {
 protected:
  // The program state as at start-up, a new program directory with its
  // store, and the main window shown there. False when any of it fails.
  bool OpenWindow();
  void CloseWindow();

  template <class T>
  T* Control(const char* name) {
    return FindControl<T>(window_.get(), name);
  }

  std::unique_ptr<ProgramDir> dir_;
  std::unique_ptr<MainFrm> window_;
};

}  // namespace printdesk::testing
