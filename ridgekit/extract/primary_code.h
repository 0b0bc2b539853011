// FP_GetPrimaryCode behind the export: the three extraction stages over the
// four working buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/minutia_extraction.h"
#include "result_code.h"

namespace ridgekit {

// Clears the 256 bytes at code, then runs stages 1 to 3 on the SensorFrame.
// With stages given, stage 3 records its intermediates there.
ResultCode GetPrimaryCode(std::uint8_t* code, MinutiaeStages* stages = nullptr);

// Where the four buffers come from: memory of new[] (they are freed with
// delete[]) or nullptr; nullptr restores the heap. Lets a test see an
// allocation fail.
using BufferAllocator = std::uint8_t* (*)(std::size_t size);
void SetBufferAllocator(BufferAllocator allocator);

}  // namespace ridgekit
