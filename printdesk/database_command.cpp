// "database" (F4): the record browser, modal over the main window. The main
// window's detail boxes are not refreshed when it closes.
#include "frm_table1.h"
#include "main_frm.h"
#include "mymodule1.h"
#include "record_gallery.h"

namespace printdesk {

void MainFrm::DatabaseCommand() {
  FrmTable1 browser(mymodule1.databasePath, this);
  connect(&browser, &FrmTable1::RecordDeleted, this,
          [this](std::int32_t id) { gallery_->NoteRemoved(id); });
  browser.exec();
}

}  // namespace printdesk
