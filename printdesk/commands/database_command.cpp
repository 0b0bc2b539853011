// "database" (F4): the record browser, modal over the main window. The main
// window's detail boxes are not refreshed when it closes.
#include "state/program_state.h"
#include "store/record_gallery.h"
#include "store/template_gallery.h"
#include "window/main_window.h"
#include "window/record_browser.h"

namespace printdesk {

void MainFrm::DatabaseCommand() {
  FrmTable1 browser(mymodule1.databasePath, this);
  connect(&browser, &FrmTable1::RecordDeleted, this,
          [this](std::int32_t id) {
            gallery_->NoteRemoved(id);
            templateGallery_->NoteRemoved(id);
          });
  browser.exec();
}

}  // namespace printdesk
