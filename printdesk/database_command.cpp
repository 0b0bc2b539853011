// "database" (F4): the record browser, modal over the main window. The main
// window's detail boxes are not refreshed when it closes.
#include "frm_table1.h"
#include "main_frm.h"
#include "mymodule1.h"

namespace printdesk {

void MainFrm::DatabaseCommand() {
  FrmTable1 browser(mymodule1.databasePath, this);
  browser.exec();
}

}  // namespace printdesk
