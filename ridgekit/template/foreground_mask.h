// Segmentation of the finger's area: which 8x8 blocks hold ridges. A block
// is foreground when its grey levels spread (local variance, Mehtre 1993) and
// its gradients agree on an orientation (coherence, Bazen and Gerez 2001);
// the block field is then cleaned: a majority filter, the largest connected
// area, and the holes in it (a core or a smudge) filled.
#pragma once

#include <cstdint>
#include <vector>

#include "template/orientation_field.h"

namespace ridgekit::templates {

struct ForegroundMask {
  int columns = 0;
  int rows = 0;
  std::vector<std::uint8_t> cells;  // 1 foreground, 0 background
  bool At(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns && row < rows &&
           cells[row * columns + column] != 0;
  }
  // Whether a working-image pixel lies in a foreground block.
  bool Covers(int x, int y) const { return x >= 0 && y >= 0 && At(x / kBlockSide, y / kBlockSide); }
  int Count() const;
};

// The blocks that pass the spread and coherence tests, before cleaning.
void ClassifyBlocks(const OrientationField& field, ForegroundMask& mask);
// The cleaning steps, each on its own.
void MajorityFilter(ForegroundMask& mask);
void KeepLargestArea(ForegroundMask& mask);
void FillHoles(ForegroundMask& mask);

// The three steps after ClassifyBlocks: the mask the later stages use.
void SegmentForeground(const OrientationField& field, ForegroundMask& raw, ForegroundMask& mask);

// Distance in working pixels from (x, y) to the nearest pixel of a background
// block (the area outside the field counts as background), or limit when
// none is nearer.
double DistanceToBackground(const ForegroundMask& mask, double x, double y, double limit);

}  // namespace ridgekit::templates
