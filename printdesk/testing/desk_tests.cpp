#include "testing/desk_tests.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include "state/program_state.h"
#include "store/store_connection.h"

namespace printdesk::testing {

bool StandInDeskTest::LoadStandIn() {
  // The program outlives its windows: a test function closes its desk.
  QApplication::setQuitOnLastWindowClosed(false);
  standIn_ = std::make_unique<ScriptedLibrary>(QStringLiteral(SCRIPTED_LIBRARY));
  return standIn_->isLoaded();
}

bool StandInDeskTest::OpenWithStandIn(int samplesPerCapture,
                                      const std::vector<std::int32_t>& grades) {
  standIn_->Reset();
  standIn_->SetSamplesPerCapture(samplesPerCapture);
  if (!grades.empty()) standIn_->SetGrades(grades);
  desk_ = std::make_unique<DeskFixture>(standIn_->path());
  return desk_->ready();
}

bool StandInDeskTest::OpenWithFingerOnReader(const QString& finger,
                                             const std::vector<std::int32_t>& grades) {
  return OpenWithStandIn(3, grades) && desk_->PlaceFinger(finger);
}

bool StandInDeskTest::OpenWithRealLibrary() {
  desk_ = std::make_unique<DeskFixture>();
  return desk_->ready();
}

// A failed QCOMPARE returns from this method only; the calling test function goes on to its next
// statement.
void StandInDeskTest::ExpectKeyStartsItsCommandOnlyWhenIdle(int key, const QString& openFailure) {
  standIn_->FailOpens(key == Qt::Key_F1, key == Qt::Key_F2);
  QCOMPARE(desk_->Press(key, QMessageBox::Ok, desk_->Control<QLineEdit>("selText")),
           QStringList{openFailure});
  standIn_->Reset();
  // The busy state is entered directly, with no command running, so the key must be refused on the
  // state alone.
  desk_->window().EnterBusyState();
  QCOMPARE(desk_->Press(key), QStringList());
  desk_->window().BeginDetailsEntry();
  QCOMPARE(desk_->Press(key, QMessageBox::Ok, desk_->Control<QLineEdit>("Text2")), QStringList());
  // Empty box lists would not reveal a command that ran silently, so the library's call list is
  // checked as well, for both presses.
  QCOMPARE(standIn_->Calls(), QStringList());
}

bool StandInDeskTest::CloseDesk() {
  // The watchdog's flag lives in the desk and is read before the desk is destroyed. No open desk
  // counts as a good end, so cleanup may call this after any test.
  const bool calm = !desk_ || !desk_->watchdogFired();
  desk_.reset();
  return calm;
}

bool FreshWindowTest::OpenWindow() {
  mymodule1 = ProgramState{};
  dir_ = std::make_unique<ProgramDir>();
  if (!PrepareStore(dir_->databasePath()).ok()) return false;
  window_ = std::make_unique<MainFrm>(dir_->path());
  window_->show();
  return QTest::qWaitForWindowExposed(window_.get());
}

void FreshWindowTest::CloseWindow() {
  // The window is destroyed before the directory that holds its store.
  window_.reset();
  dir_.reset();
}

}  // namespace printdesk::testing
