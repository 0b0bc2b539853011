#include "mymodule1.h"

namespace printdesk {

ProgramState mymodule1;

}  // namespace printdesk
