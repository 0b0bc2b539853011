// FP_GetPrimaryCode behind the export: the three extraction stages over the
// four working buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/extraction_context.h"
#include "extract/minutia_extraction.h"
#include "result_code.h"

namespace ridgekit {

// Clears the 256 bytes at code, then runs stages 1 to 3 on the SensorFrame.
// With stages given, stage 3 records its intermediates there.
ResultCode GetPrimaryCode(std::uint8_t* code, MinutiaeStages* stages = nullptr);

// The three stages over the context's frame, its globals and scratch and the
// four buffers given (sizes of pipeline.h); clears the 256 bytes at code
// first and the context's centreWarning and picture.written.
ResultCode RunExtraction(ExtractionContext& context, std::uint8_t* window, std::uint8_t* work,
                         std::uint8_t* field, std::uint8_t* mask, std::uint8_t* code,
                         MinutiaeStages* stages = nullptr);

// What an extraction from pixels in memory reports besides its code.
struct FrameExtractionReport {
  int centreX = 0;  // the core point in frame pixels as stage 1 left it (CentreX, CentreY)
  int centreY = 0;
  bool centreWarning = false;   // stage 2 found the centre not acceptable
  bool pictureWritten = false;  // the skeleton picture was written
};

// The thread-safe extraction behind FP_ExtractFrame: conditions 160,000 grey
// pixels (rows in bitmap-file order when rowsBottomUp, else row 0 at the top)
// as an acquisition does, and extracts from that frame in a work area of its
// own on the heap; touches no file and no process-wide storage. With picture
// given, the 200x200 skeleton picture goes there (rows in the same order as
// the pixels'). The result and code are those FP_GetPrimaryCode gives after
// AcquireFrameFromPixels of the same pixels; -3 when the work area cannot be
// allocated (the code is then all zero).
ResultCode ExtractFrame(const std::uint8_t* pixels, bool rowsBottomUp, std::uint8_t* code,
                        std::uint8_t* picture, FrameExtractionReport* report);

// The same extraction in two steps, for a caller that keeps a work area from
// one extraction to the next (one a thread), wants stage 3's intermediates or
// times the extraction apart from the conditioning: PrepareFrameExtraction
// conditions the pixels into the area (its scratch is written before it is
// read, so a used area serves as well as a new one), ExtractPreparedFrame
// runs the three stages in it, once. Together they give exactly what
// ExtractFrame gives; with stages given, stage 3 records its intermediates
// there as it does for GetPrimaryCode. Areas share nothing.
void PrepareFrameExtraction(FrameExtractionArea& area, const std::uint8_t* pixels,
                            bool rowsBottomUp, std::uint8_t* picture);
ResultCode ExtractPreparedFrame(FrameExtractionArea& area, std::uint8_t* code,
                                FrameExtractionReport* report, MinutiaeStages* stages = nullptr);

// Where the four buffers come from: memory of new[] (they are freed with
// delete[]) or nullptr; nullptr restores the heap. Lets a test see an
// allocation fail.
using BufferAllocator = std::uint8_t* (*)(std::size_t size);
void SetBufferAllocator(BufferAllocator allocator);

}  // namespace ridgekit
