/*
 * Sets up a whole desk for a test and drives it by key presses. The constructor resets the program
 * state, binds the library, prepares the store and working directory, and shows the window; a test
 * must check ready() before anything else, as an early failure leaves no window. Press then runs
 * one command to its end while timers answer boxes, note messages and stop a command that hangs.
 */
#include "testing/desk_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include "library/library_binding.h"
#include "state/program_state.h"
#include "store/store_connection.h"
#include "testing/modal_answerer.h"
#include "window/message_box.h"

namespace printdesk::testing {
namespace {

// Far longer than any capture of the real library on a test image takes.
constexpr int kWatchdogMs = 20000;

const char* const kButtons[] = {"Command1", "Command2", "Command3", "Command4", "Command5"};

void PressEsc(MainFrm* window) { QTest::keyClick(window, Qt::Key_Escape); }

}  // namespace

DeskFixture::DeskFixture(const QString& libraryPath) : DeskFixture(libraryPath, QString()) {}

DeskFixture::DeskFixture(const QString& libraryPath, const QString& storeLocation)
    : previousDir_(QDir::currentPath()) {
  // The program state is global and would otherwise carry over from the previous test's desk.
  mymodule1 = ProgramState{};
  fpdll::SetLibraryPath(libraryPath);
  ShowLibraryReportsInMessageBoxes();
  // The library takes the header of "center.bmp" from "200.bmp" beside it.
  const QByteArray header = ReadFileBytes(TestDataPath(QStringLiteral("200.bmp")));
  // The resolved path serves only to prepare the store; the window below gets storeLocation as it
  // was given, even when empty.
  const QString store = storeLocation.isEmpty() ? dir_.databasePath() : storeLocation;
  if (!PrepareStore(store).ok() || !QDir::setCurrent(dir_.path()) ||
      !WriteFileBytes(dir_.file(QStringLiteral("200.bmp")), header)) {
    return;
  }
  window_ = std::make_unique<MainFrm>(dir_.path(), storeLocation);
  window_->show();
  QObject::connect(&messageWatcher_, &QTimer::timeout, [this] {
    // A text is noted only when it differs from the last one: A, A, B, A gives A, B, A.
    const QString shown = Message();
    if (messagesShown_.isEmpty() || messagesShown_.last() != shown) messagesShown_ << shown;
  });
  ready_ = QTest::qWaitForWindowExposed(window_.get());
}

DeskFixture::~DeskFixture() {
  // The window goes first, while its program directory is still there and current; then the
  // process leaves that directory before dir_ is destroyed.
  window_.reset();
  QDir::setCurrent(previousDir_);
}

// Asks whether all five buttons are in the given state, so false for true does not mean true for
// false: a mixed set fails both.
bool DeskFixture::AllButtonsEnabled(bool enabled) {
  for (const char* name : kButtons) {
    if (Control<QPushButton>(name)->isEnabled() != enabled) return false;
  }
  return true;
}

bool DeskFixture::PlaceFinger(const QString& testdataName) {
  const QByteArray image = ReadFileBytes(TestDataPath(testdataName));
  // A missing or empty test image fails here and leaves the reader's present file untouched.
  return !image.isEmpty() && WriteFileBytes(dir_.file(QStringLiteral("input.bmp")), image);
}

bool DeskFixture::LiftFinger() {
  const QString input = dir_.file(QStringLiteral("input.bmp"));
  // An already empty reader counts as success.
  return !QFile::exists(input) || QFile::remove(input);
}

QStringList DeskFixture::Press(int key, QMessageBox::StandardButton answer, QWidget* target) {
  ModalAnswerer answerer(answer);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [this] {
    // The flag is not cleared by later presses, so one stopped command marks the desk for the rest
    // of its life.
    watchdogFired_ = true;
    PressEsc(window_.get());
  });
  watchdog.start(kWatchdogMs);
  messagesShown_.clear();
  // With an interval of zero the watcher fires whenever the event loop has handled its waiting
  // events, so it sees a message only if the command lets events through while it shows.
  messageWatcher_.start(0);
  QTest::keyClick(target ? target : window_.get(), static_cast<Qt::Key>(key));
  messageWatcher_.stop();
  QCoreApplication::processEvents();
  lastCaptions_ = answerer.captions();
  return answerer.texts();
}

void DeskFixture::PressEscAfter(int ms) {
  // The window is the timer's context object, so a pending Esc is dropped if the window is
  // destroyed first.
  QTimer::singleShot(ms, window_.get(), [this] { PressEsc(window_.get()); });
}

}  // namespace printdesk::testing
