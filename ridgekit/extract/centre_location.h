// Stage 1 of the extraction: the finger's core point, coarse to fine. A first
// estimate from the textured blocks of the 200x200 view places a 192x336
// window below the top of the finger; the core search on that window's
// four-direction field finds the core. LocateCentre itself is declared with the
// other stages in pipeline.h.
#pragma once

#include <cstdint>

#include "extract/core_search.h"
#include "result_code.h"

namespace ridgekit {

// The window of the core search: 192 columns by 336 rows.
constexpr int kCoreWindowWidth = 192;
constexpr int kCoreWindowHeight = 336;
constexpr int kActivityThreshold = 400;

// Where a profile of block counts has its middle: halfway between the first
// entries either side of its peak that fall below 0.3 of the peak.
int ProfileCentre(const int* profile, int length);

// First estimate of the centre from the blocks of the 200x200 view whose grey
// levels vary by at least threshold; sets CentreX and CentreY in frame pixels.
ResultCode InitialCentre(const std::uint8_t* decimated, int width, int height, int threshold);
struct ExtractionContext;
ResultCode InitialCentre(ExtractionContext& context, const std::uint8_t* decimated, int width,
                         int height, int threshold);

// Opens the 25x25 field of the decimated view (30) except the cells that lie
// outside any fingertip placed on the reader (255).
void ApplyFingertipTemplate(std::uint8_t* field);

// Centre row of the 192x336 window: below the top of the finger (a block row
// of the decimated view), and never lower than 232.
int CoreWindowCentreRow(int firstEstimateRow, int fingerTopRow);

// The core cell of the search field in frame pixels of the last window cut,
// into CentreX and CentreY.
void SetCentreFromCoreCell(const CoreCell& cell);
void SetCentreFromCoreCell(ExtractionContext& context, const CoreCell& cell);

}  // namespace ridgekit
