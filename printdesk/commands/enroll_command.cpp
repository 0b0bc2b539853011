// "enroll" (F1): turns the finger on the reader into an EnrolledCode, then
// lets the operator type the person's details; F8 stores both.
#include <QLabel>

#include "commands/capture_loop.h"
#include "library/library_binding.h"
#include "reader/reader_setting.h"
#include "ridgekit.h"
#include "state/program_state.h"
#include "window/main_window.h"
#include "window/message_box.h"
#include "window/messages.h"

namespace printdesk {
namespace {

// One enrollment takes three primary codes; each capture is handed over this
// many times, so that a single capture completes a first enrollment.
constexpr int kEnrollCallsPerCapture = 3;

// Results asking for more samples that are retried; the next one ends the command.
constexpr std::int32_t kMaxEnrollRetries = 5;

bool IsLowerGrade(std::int32_t grade) { return grade > FP_GRADE_A && grade <= FP_GRADE_E; }

}  // namespace

void MainFrm::EnrollCommand() {
  ClearPicture(Image2);
  ClearPicture(Image3);
  mymodule1.enrollRetryCount = 0;
  EnterBusyState();

  const std::int32_t enrollHandle = fpdll::FP_OpenEnroll(0);
  if (enrollHandle == 0) {
    ShowMessage(QString::fromUtf8(messages::kOpenEnrollError));
    EnterIdleState();
    return;
  }
  mymodule1.currentCapture = fpdll::FP_OpenCapture();
  if (mymodule1.currentCapture == 0) {
    ShowMessage(QString::fromUtf8(messages::kOpencaptureError));
    fpdll::FP_CloseEnroll(enrollHandle);
    EnterIdleState();
    return;
  }

  mymodule1.captureRunning = true;
  SetMessage(messages::kCaptureStarts);
  ProcessPendingEvents();
  while (EnrollAttempt(enrollHandle)) {
  }

  fpdll::FP_CloseEnroll(enrollHandle);
  fpdll::FP_CloseCapture(mymodule1.currentCapture);
  DeskReaderBridge().Stop();
}

bool MainFrm::EnrollAttempt(std::int32_t enrollHandle) {
  ProcessPendingEvents();
  SetMessage(messages::kEnrollAttempt);
  if (!WaitForFinger()) return false;

  FeatureCode code{};
  if (fpdll::FP_GetPrimaryCode(code.data()) != 0) {
    SetMessage(messages::kAnalysisFailed);
    return true;
  }
  ShowPicture(Image3, ProgramFile(kCentreSkeletonFile));

  std::int32_t grade = 0;
  for (int call = 0; call < kEnrollCallsPerCapture; ++call) {
    grade = fpdll::FP_Enroll(enrollHandle, code.data(), mymodule1.enrolledCodeBuffer.data());
  }
  return DecideOnEnrollment(grade);
}

// The grade of the last FP_Enroll call decides: details entry, another
// attempt, or the end of the command.
bool MainFrm::DecideOnEnrollment(std::int32_t grade) {
  if (grade == FP_GRADE_A) {
    BeginDetailsEntry();
    return false;
  }
  if (IsLowerGrade(grade)) {
    SetMessage(messages::kQualityNotGood);
    if (!AskYesNo(QString::fromUtf8(messages::kContinueEnrolling))) {
      BeginDetailsEntry();
      return false;
    }
    PauseBeforeRetry();
    return true;
  }
  if (grade == FP_NEED_MORE_SAMPLES) {
    ++mymodule1.enrollRetryCount;
    if (mymodule1.enrollRetryCount > kMaxEnrollRetries) {
      ShowMessage(QString::fromUtf8(messages::kEnrollFailed));
      ClearPicture(Image1);
      EnterIdleState();
      return false;
    }
  }
  // The library's error codes are retried without limit, until Esc.
  PauseBeforeRetry();
  return true;
}

}  // namespace printdesk
