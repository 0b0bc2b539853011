// "match" (F2): identifies the finger on the reader among the stored records.
// Not in this version yet: it says so rather than pretending.
#include "main_frm.h"

namespace printdesk {

void MainFrm::MatchCommand() { ReportNotBuilt("match"); }

}  // namespace printdesk
