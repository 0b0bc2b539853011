// The host program's hook for the library's warnings.
#include "extract/warning.h"
#include "ridgekit.h"

extern "C" {

FP_API void FP_SetWarningHandler(FP_WarningHandler handler) {
  ridgekit::SetWarningHandler(handler);
}

}  // extern "C"
