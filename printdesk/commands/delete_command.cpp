// "del" (F3): deletes the record whose number the window shows in Text1,
// after the operator has confirmed it in Form1. The record's picture in "res"
// stays; its number is free again for the next stored record.
#include <QLabel>
#include <QLineEdit>

#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/record_store.h"
#include "store/template_gallery.h"
#include "window/delete_dialog.h"
#include "window/main_window.h"
#include "window/message_box.h"
#include "window/messages.h"

namespace printdesk {
namespace {

// Text1 holds a record number written by the program, or nothing; nothing (or
// anything that is not a number) designates no record at all, so that an
// empty box can never delete a record numbered 0.
bool ShownRecordNumber(const QString& text, std::int32_t* id) {
  bool number = false;
  *id = text.toInt(&number);
  return number;
}

}  // namespace

void MainFrm::DeleteCommand() {
  ShowForm1(this);
  if (mymodule1.deleteConfirmed) {
    std::int32_t id = 0;
    bool found = false;
    if (ShownRecordNumber(Text1->text(), &id)) {
      const StoreResult result = RecordStore(mymodule1.databasePath).DeleteRecord(id, &found);
      if (!result.ok()) {
        // The record may still be there: the window keeps showing it.
        ShowMessage(QStringLiteral("The record was not deleted.\n%1").arg(result.error));
        SetMessage(messages::kIdle);
        return;
      }
      if (found) {
        gallery_->NoteRemoved(id);
        templateGallery_->NoteRemoved(id);
      }
    }
    if (!found) ShowMessage(QString::fromUtf8(messages::kNoSuchRecord));
    for (QLineEdit* box : {Text1, Text2, Text3, Text4, Text5}) box->clear();
    for (QLabel* image : {Image1, Image2, Image3}) ClearPicture(image);
    ShowEnrollNote(QString());
  }
  SetMessage(messages::kIdle);
}

}  // namespace printdesk
