// The sample loop shared by "enroll" and "match": it polls the reader until a
// finger has been captured, keeps the window alive and the live image fresh,
// and stops at the next sample once Esc has cleared captureRunning.
#include "commands/capture_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <thread>

#include "library/library_binding.h"
#include "reader/reader_file.h"
#include "reader/reader_setting.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "window/main_window.h"
#include "window/message_box.h"

namespace printdesk {

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

void RunWhileEventsFlow(const std::function<void()>& work) {
  QEventLoop wait;
  // The quit is queued to the window's thread: posted before exec() starts,
  // it still ends the loop once exec() handles events.
  std::thread worker([&work, &wait] {
    work();
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec();
  worker.join();
}

void PauseBeforeRetry() { QThread::msleep(kRetryPauseMs); }

QString MainFrm::ProgramFile(const char* name) const {
  return QDir(programDir_).filePath(QString::fromLatin1(name));
}

// Waits out the rest of a pass, handling window events as they come; Esc (or
// closing the window) ends the wait at once.
void MainFrm::WaitOutPass(const QElapsedTimer& pass) {
  const qint64 left = kSamplePassMs - pass.elapsed();
  if (left <= 0 || !mymodule1.captureRunning) return;
  QEventLoop wait;
  QTimer::singleShot(int(left), Qt::PreciseTimer, &wait, &QEventLoop::quit);
  passWait_ = &wait;
  wait.exec();
  passWait_ = nullptr;
}

// Each pass: window events; the reader's file checked, and "tmp.bmp" and the
// live image renewed when the file's content changed; the library polled
// with it only when it is in the reader's format and its copy could be taken
// (otherwise the message line says what is wrong until it is put right). The
// library captures from the file's bytes alone, so once it has found no
// finger in them it is not asked again until they change or the file is
// written again (the library reads the file itself: a rewrite while it reads
// may hand it other bytes than the desk looked at, a frame cut short); a
// capture in progress goes on without pauses for a few passes, so that a
// finger laid on the reader is captured at once. With a USB reader, a bridge
// that cannot start, or that ends, ends the command: only what it writes is
// a finger on the reader.
bool MainFrm::WaitForFinger() {
  ReaderWatch reader(ProgramFile(kReaderFile), ProgramFile(kWorkingCopyFile),
                     ProgramFile(kCentreSkeletonFile));
  const QString commandMessage = LabelMess->text();
  const bool bridged = CurrentReaderSetting().libfprint;
  ReaderBridge& bridge = DeskReaderBridge();
  const QString notStarted =
      bridge.Start(CurrentReaderSetting(),
                   QDir(programDir_).absoluteFilePath(QString::fromLatin1(kReaderFile)));
  QString shownFault;
  std::int32_t caught = FP_NO_FINGER;
  bool noFingerInThese = false;  // the library found no finger in the bytes on the reader
  int unpaced = 0;
  QElapsedTimer pass;
  do {
    pass.start();
    ProcessPendingEvents();
    if (bridged && mymodule1.captureRunning && (!notStarted.isEmpty() || !bridge.running())) {
      EndWithBridgeFault(notStarted.isEmpty() ? bridge.Fault() : notStarted);
      return false;
    }
    QString fault = reader.Look();
    if (fault.isEmpty()) {
      QString copyFault;
      if (reader.RefreshWorkingCopy(&copyFault)) ShowPicture(Image1, ProgramFile(kWorkingCopyFile));
      fault = copyFault.isEmpty() ? reader.PrepareCentreSkeleton() : copyFault;
    }
    if (fault.isEmpty()) {
      if (!noFingerInThese || reader.changed() || reader.rewritten()) {
        caught = fpdll::FP_CatchFinger(mymodule1.currentCapture);
        noFingerInThese = caught == FP_NO_FINGER;
      }
    } else {
      caught = FP_NO_FINGER;
      noFingerInThese = false;
    }
    // With a USB reader the bridge writes the file: its fault says why first.
    const QString bridgeFault = bridged ? bridge.Fault() : QString();
    const QString shown = bridgeFault.isEmpty() ? fault : bridgeFault;
    if (shown != shownFault) {
      ShowOnMessageLine(shown.isEmpty() ? commandMessage : shown);
      shownFault = shown;
    }
    if (!mymodule1.captureRunning) {
      ClearPicture(Image1);
      EnterIdleState();
      return false;
    }
    if (caught == 0) break;
    if (caught != FP_NO_FINGER && fault.isEmpty() && ++unpaced <= kUnpacedCapturePasses) continue;
    unpaced = 0;
    WaitOutPass(pass);
  } while (true);
  if (!shownFault.isEmpty()) ShowOnMessageLine(commandMessage);
  return true;
}

// Nothing is captured: the operator reads the bridge's whole sentence.
void MainFrm::EndWithBridgeFault(const QString& fault) {
  mymodule1.captureRunning = false;
  DeskReaderBridge().Stop();
  ClearPicture(Image1);
  EnterIdleState();
  ShowMessage(fault);
}

}  // namespace printdesk
