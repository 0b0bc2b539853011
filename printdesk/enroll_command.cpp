// "enroll" (F1): enrolls the finger on the reader and takes the person's details.
// Not in this version yet: it says so rather than pretending.
#include "main_frm.h"

namespace printdesk {

void MainFrm::EnrollCommand() { ReportNotBuilt("enroll"); }

}  // namespace printdesk
