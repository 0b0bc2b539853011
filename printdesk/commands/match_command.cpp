// "match" (F2): identifies the finger on the reader among the stored records.
#include <QLabel>
#include <QLineEdit>

#include "commands/capture_loop.h"
#include "commands/first_match.h"
#include "library/library_binding.h"
#include "reader/reader_setting.h"
#include "state/program_state.h"
#include "store/record_store.h"
#include "window/main_window.h"
#include "window/message_box.h"
#include "window/messages.h"

namespace printdesk {
namespace {

// The strictest score threshold of the library.
constexpr std::int32_t kMatchLevel = 1;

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
  switch (FindFirstMatch(gallery_.get(), selText->text(), kMatchLevel, &matched, &error)) {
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
