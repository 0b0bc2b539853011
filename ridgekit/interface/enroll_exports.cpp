// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

extern "C" {

FP_API int32_t FP_OpenEnroll(int32_t) { return 0; }

FP_API int32_t FP_CloseEnroll(int32_t) { return FP_ERR_ENROLL_RECORD; }

FP_API int32_t FP_Enroll(int32_t, const uint8_t*, uint8_t*) { return FP_ERR_NOT_AVAILABLE; }

}  // extern "C"
