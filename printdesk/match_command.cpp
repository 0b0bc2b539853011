// "match" (F2): identifies the finger on the reader among the stored records.
#include <QLabel>
#include <QLineEdit>

#include "capture_loop.h"
#include "fpdll.h"
#include "main_frm.h"
#include "message_box.h"
#include "messages.h"
#include "mymodule1.h"
#include "record_scan.h"
#include "record_store.h"

namespace printdesk {
namespace {

// The strictest score threshold of the library.
constexpr std::int32_t kMatchLevel = 1;

enum class ScanOutcome { kNoRecords, kNoMatch, kMatch, kFailed };

// Walks the selected records in their order and stops at the first whose
// code the library accepts; later records are not compared.
ScanOutcome FindFirstMatch(const QString& selText, ScannedRecord* matched, QString* error) {
  RecordScan scan(mymodule1.databasePath);
  StoreResult result = scan.Start(selText);
  if (!result.ok()) {
    *error = result.error;
    return ScanOutcome::kFailed;
  }
  if (!scan.HasRecords()) return ScanOutcome::kNoRecords;
  while (scan.Next(matched)) {
    CopyStoredCode(matched->finger, &mymodule1.enrolledCodeBuffer);
    std::int32_t score = 0;  // the decision rests on the result alone
    if (fpdll::FP_CodeMatch(mymodule1.primaryCodeBuffer.data(),
                            mymodule1.enrolledCodeBuffer.data(), kMatchLevel, &score) == 0) {
      return ScanOutcome::kMatch;
    }
  }
  result = scan.result();
  if (!result.ok()) {
    *error = result.error;
    return ScanOutcome::kFailed;
  }
  return ScanOutcome::kNoMatch;
}

}  // namespace

void MainFrm::MatchCommand() {
  ClearPicture(Image2);
  ClearPicture(Image3);
  EnterBusyState();

  mymodule1.currentCapture = fpdll::FP_OpenCapture();
  if (mymodule1.currentCapture == 0) {
    ShowMessage(QString::fromUtf8(messages::kOpenCaptureError));
    EnterIdleState();
    return;
  }

  SetMessage(messages::kCaptureStarts);
  mymodule1.captureRunning = true;
  ProcessPendingEvents();
  if (WaitForFinger()) {
    // A failed extraction leaves a code that matches nothing.
    fpdll::FP_GetPrimaryCode(mymodule1.primaryCodeBuffer.data());
    ShowPicture(Image3, ProgramFile(kCentreSkeletonFile));
    MatchAgainstRecords();
  }

  EnterIdleState();
  fpdll::FP_CloseCapture(mymodule1.currentCapture);
  ClearPicture(Image1);
}

void MainFrm::MatchAgainstRecords() {
  ScannedRecord matched;
  QString error;
  switch (FindFirstMatch(selText->text(), &matched, &error)) {
    case ScanOutcome::kFailed:
      ShowMessage(QStringLiteral("The stored records cannot be read.\n%1").arg(error));
      return;
    case ScanOutcome::kNoRecords:
      ShowMessage(QString::fromUtf8(messages::kNoRecord));
      EnterIdleState();
      return;
    case ScanOutcome::kNoMatch:
      ShowMessage(QString::fromUtf8(messages::kNoMatch));
      return;
    case ScanOutcome::kMatch:
      break;
  }
  Text1->setText(QString::number(matched.id));
  Text2->setText(matched.name);
  Text3->setText(matched.telephone);
  Text4->setText(matched.stamp_code);
  Text5->setText(matched.address);
  ShowDetailsFromStart();
  ShowPicture(Image2, RecordStore(mymodule1.databasePath).PicturePath(matched.id));
  ShowMessage(QString::fromUtf8(messages::kMatched));
}

}  // namespace printdesk
