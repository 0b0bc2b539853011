// "del" (F3): deletes the record shown, after confirmation.
// Not in this version yet: it says so rather than pretending.
#include "main_frm.h"

namespace printdesk {

void MainFrm::DeleteCommand() { ReportNotBuilt("del"); }

}  // namespace printdesk
