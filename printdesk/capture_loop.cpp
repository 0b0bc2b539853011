// The sample loop shared by "enroll" and "match": it polls the reader until a
// finger has been captured, keeps the window alive and the live image fresh,
// and stops at the next sample once Esc has cleared captureRunning.
#include "capture_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QThread>

#include "fpdll.h"
#include "main_frm.h"
#include "mymodule1.h"

namespace printdesk {

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

void PauseBeforeRetry() { QThread::msleep(kRetryPauseMs); }

// Removing the old copy first means a missing "input.bmp" leaves no stale
// picture behind: the live image goes blank instead of showing an old finger.
void CopyOver(const QString& source, const QString& target) {
  QFile::remove(target);
  QFile::copy(source, target);
}

QString MainFrm::ProgramFile(const char* name) const {
  return QDir(programDir_).filePath(QString::fromLatin1(name));
}

void MainFrm::ShowLiveImage() {
  CopyOver(ProgramFile(kReaderFile), ProgramFile(kWorkingCopyFile));
  ShowPicture(Image1, ProgramFile(kWorkingCopyFile));
}

bool MainFrm::WaitForFinger() {
  std::int32_t caught = 0;
  do {
    ProcessPendingEvents();
    caught = fpdll::FP_CatchFinger(mymodule1.currentCapture);
    ShowLiveImage();
    if (!mymodule1.captureRunning) {
      ClearPicture(Image1);
      EnterIdleState();
      return false;
    }
  } while (caught != 0);
  return true;
}

}  // namespace printdesk
