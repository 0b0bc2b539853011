#include "state/program_state.h"

namespace printdesk {

ProgramState mymodule1;

}  // namespace printdesk
