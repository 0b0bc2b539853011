// "match" (F2): identifies the finger on the reader among the stored records.
#include <QLabel>
#include <QLineEdit>

#include "commands/capture_loop.h"
#include "commands/first_match.h"
#include "commands/match_setting.h"
#include "commands/template_match.h"
#include "library/library_binding.h"
#include "reader/reader_setting.h"
#include "state/program_state.h"
#include "store/record_store.h"
#include "window/main_window.h"
#include "window/message_box.h"
#include "window/messages.h"

namespace printdesk {
namespace {

// With match=templates the records' templates decide, with the texts of the
// code match; a library without templates matches by code.
bool DecidesByTemplates() { return MatchesByTemplates() && fpdll::HasTemplates(); }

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
  const bool caught = WaitForFinger();
  DeskReaderBridge().Stop();  // the capture is over: the reader is closed
  if (caught) {
    // A failed extraction leaves a code that matches nothing.
    fpdll::FP_GetPrimaryCode(mymodule1.primaryCodeBuffer.data());
    // From the same frame, before anything else reads the reader.
    mymodule1.primaryTemplate = DecidesByTemplates() ? TakeCapturedTemplate() : FingerTemplate{};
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
  ScanOutcome outcome = ScanOutcome::kNoMatch;
  TemplateMatch byTemplate;
  if (DecidesByTemplates()) {
    outcome = FindBestTemplateMatch(templateGallery_.get(), selText->text(), kDeskMatchLevel,
                                    mymodule1.primaryTemplate, mymodule1.primaryCodeBuffer,
                                    &byTemplate, &error);
    matched = byTemplate.record;
    // The scan leaves the shown record's code in the buffer.
    if (outcome == ScanOutcome::kMatch) {
      CopyStoredCode(matched.finger, &mymodule1.enrolledCodeBuffer);
    }
  } else {
    outcome = FindFirstMatch(gallery_.get(), selText->text(), kDeskMatchLevel, &matched, &error);
  }
  switch (outcome) {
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
  // The picture another desk enrolled lives in the store on a server; in
  // "res" it is read without following a link.
  QByteArray picture;
  RecordStore(mymodule1.databasePath).ReadPicture(matched.id, &picture);
  ShowPictureData(Image2, picture);
  ShowMessage(QString::fromUtf8(messages::kMatched));
}

}  // namespace printdesk
