// "enroll" (F1): turns the finger on the reader into an EnrolledCode, then
// lets the operator type the person's details; F8 stores both.
#include <QLabel>

#include "commands/capture_loop.h"
#include "commands/match_setting.h"
#include "commands/template_match.h"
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

// "grade A, finger quality 74 of 100": the grade the enrollment ended with
// and the finger quality of its template, or "no template" when the
// extraction found none.
QString GradeAndQuality(std::int32_t grade, const FingerTemplate& finger) {
  const QString letter = QString(QChar(u'A' + (grade - FP_GRADE_A)));
  if (finger.empty()) return QStringLiteral("grade %1, no finger template").arg(letter);
  return QStringLiteral("grade %1, finger quality %2 of 100").arg(letter).arg(finger.fingerQuality);
}

QString NameShown(const QString& name) {
  return name.isEmpty() ? QStringLiteral("without a name") : name;
}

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
  // Whatever the match setting, from the same frame, before the next
  // capture replaces it: the record is stored with it.
  mymodule1.enrolledTemplate = TakeCapturedTemplate();
  ShowPicture(Image3, ProgramFile(kCentreSkeletonFile));

  std::int32_t grade = 0;
  for (int call = 0; call < kEnrollCallsPerCapture; ++call) {
    grade = fpdll::FP_Enroll(enrollHandle, code.data(), mymodule1.enrolledCodeBuffer.data());
  }
  return DecideOnEnrollment(grade, code);
}

// The grade of the last FP_Enroll call decides: details entry, another
// attempt, or the end of the command.
bool MainFrm::DecideOnEnrollment(std::int32_t grade, const FeatureCode& primaryCode) {
  if (grade == FP_GRADE_A) {
    if (AcceptEnrollment(grade, primaryCode)) BeginDetailsEntry();
    return false;
  }
  if (IsLowerGrade(grade)) {
    SetMessage(messages::kQualityNotGood);
    if (!AskYesNo(QString::fromUtf8(messages::kContinueEnrolling))) {
      if (AcceptEnrollment(grade, primaryCode)) BeginDetailsEntry();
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

// The finger of a completed enrollment, searched for among the stored
// records as F2 would search for it. The operator may store it all the same,
// or give the enrollment up.
bool MainFrm::AcceptEnrollment(std::int32_t grade, const FeatureCode& primaryCode) {
  if (!MatchesByTemplates() || !fpdll::HasTemplates()) return true;
  const FingerTemplate& finger = mymodule1.enrolledTemplate;
  const QString grading = GradeAndQuality(grade, finger);
  ShowEnrollNote(grading);
  if (finger.empty()) return true;
  TemplateMatch matched;
  QString error;
  const ScanOutcome outcome = FindBestTemplateMatch(templateGallery_.get(), QString(),
                                                    kDeskMatchLevel, finger, primaryCode,
                                                    &matched, &error);
  if (outcome == ScanOutcome::kFailed) {
    ShowEnrollNote(QStringLiteral("%1\nnot compared with the stored records").arg(grading));
    ShowMessage(QStringLiteral("The stored records cannot be read, so this finger was not"
                               " compared with them.\n%1")
                    .arg(error));
    return true;
  }
  if (outcome != ScanOutcome::kMatch) return true;
  const QString record = QStringLiteral("record %1 (%2)")
                             .arg(matched.record.id)
                             .arg(NameShown(matched.record.name));
  ShowEnrollNote(QStringLiteral("%1\nalready stored as %2").arg(grading, record));
  if (AskYesNo(QStringLiteral("This finger matches %1, already stored.\n\n"
                              "Yes: enter the details and store it with F8 all the same.\n"
                              "No: give up this enrollment.")
                   .arg(record))) {
    return true;
  }
  ClearPicture(Image1);
  ClearPicture(Image3);
  ShowEnrollNote(QString());
  EnterIdleState();
  return false;
}

}  // namespace printdesk
