// "database" (F4): the record browser, modal over the main window.
// Not in this version yet: it says so rather than pretending.
#include "main_frm.h"

namespace printdesk {

void MainFrm::DatabaseCommand() { ReportNotBuilt("database"); }

}  // namespace printdesk
