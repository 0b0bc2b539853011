// The exported C interface: handles and raw buffers in, result codes out.
// Nothing algorithmic lives here, and no exception leaves these functions.
#include "ridgekit.h"

#include "extract/primary_code.h"
#include "result_code.h"

extern "C" {

FP_API int32_t FP_GetPrimaryCode(uint8_t* code) {
  if (!code) return FP_ERR_PRIMARY_CODE;
  return ridgekit::Widen(static_cast<std::uint16_t>(ridgekit::GetPrimaryCode(code)));
}

}  // extern "C"
