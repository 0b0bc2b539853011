#include "template/foreground_mask.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::templates {

namespace {

// A ridge block's grey levels spread by at least this much (standard
// deviation) and its gradients agree at least this well.
constexpr float kMinDeviation = 9.0f;
constexpr float kMinCoherence = 0.25f;
// A block that spreads this much more is taken even where ridges curve fast
// (around a core or a delta), where coherence drops.
constexpr float kClearDeviation = 2.5f * kMinDeviation;

constexpr int kNeighbours8[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                    {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// Labels the 8-connected areas of cells equal to value; returns the label of
// every cell (-1 for other cells) and the size of each area.
std::vector<int> LabelAreas(const ForegroundMask& mask, std::uint8_t value,
                            std::vector<int>& sizes) {
  std::vector<int> labels(mask.cells.size(), -1);
  std::vector<int> stack;
  sizes.clear();
  for (int start = 0; start < static_cast<int>(mask.cells.size()); ++start) {
    if (mask.cells[start] != value || labels[start] >= 0) continue;
    const int label = static_cast<int>(sizes.size());
    sizes.push_back(0);
    labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const int cell = stack.back();
      stack.pop_back();
      ++sizes[label];
      const int c = cell % mask.columns, r = cell / mask.columns;
      for (const auto& d : kNeighbours8) {
        const int nc = c + d[0], nr = r + d[1];
        if (nc < 0 || nr < 0 || nc >= mask.columns || nr >= mask.rows) continue;
        const int next = nr * mask.columns + nc;
        if (mask.cells[next] != value || labels[next] >= 0) continue;
        labels[next] = label;
        stack.push_back(next);
      }
    }
  }
  return labels;
}

}  // namespace

int ForegroundMask::Count() const {
  return static_cast<int>(std::count(cells.begin(), cells.end(), 1));
}

void ClassifyBlocks(const OrientationField& field, ForegroundMask& mask) {
  mask.columns = field.columns;
  mask.rows = field.rows;
  mask.cells.assign(static_cast<std::size_t>(field.columns) * field.rows, 0);
  for (std::size_t i = 0; i < mask.cells.size(); ++i) {
    const float spread = field.deviation[i];
    const bool ridged = spread >= kMinDeviation && field.coherence[i] >= kMinCoherence;
    mask.cells[i] = ridged || spread >= kClearDeviation ? 1 : 0;
  }
}

void MajorityFilter(ForegroundMask& mask) {
  std::vector<std::uint8_t> out(mask.cells.size());
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.columns; ++c) {
      int set = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) set += mask.At(c + dc, r + dr) ? 1 : 0;
      out[r * mask.columns + c] = set >= 5 ? 1 : 0;
    }
  }
  mask.cells.swap(out);
}

void KeepLargestArea(ForegroundMask& mask) {
  std::vector<int> sizes;
  const std::vector<int> labels = LabelAreas(mask, 1, sizes);
  if (sizes.empty()) return;
  const int largest =
      static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  for (std::size_t i = 0; i < mask.cells.size(); ++i) mask.cells[i] = labels[i] == largest ? 1 : 0;
}

void FillHoles(ForegroundMask& mask) {
  std::vector<int> sizes;
  const std::vector<int> labels = LabelAreas(mask, 0, sizes);
  // A background area that reaches the field's edge is outside the finger.
  std::vector<bool> outside(sizes.size(), false);
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.columns; ++c) {
      const int label = labels[r * mask.columns + c];
      const bool edge = r == 0 || c == 0 || r == mask.rows - 1 || c == mask.columns - 1;
      if (label >= 0 && edge) outside[label] = true;
    }
  }
  for (std::size_t i = 0; i < mask.cells.size(); ++i) {
    if (labels[i] >= 0 && !outside[labels[i]]) mask.cells[i] = 1;
  }
}

void SegmentForeground(const OrientationField& field, ForegroundMask& raw, ForegroundMask& mask) {
  ClassifyBlocks(field, raw);
  mask = raw;
  MajorityFilter(mask);
  KeepLargestArea(mask);
  FillHoles(mask);
}

double DistanceToBackground(const ForegroundMask& mask, double x, double y, double limit) {
  const int reach = static_cast<int>(std::ceil(limit / kBlockSide)) + 1;
  const int c0 = static_cast<int>(std::floor(x / kBlockSide));
  const int r0 = static_cast<int>(std::floor(y / kBlockSide));
  double nearest = limit;
  for (int r = r0 - reach; r <= r0 + reach; ++r) {
    for (int c = c0 - reach; c <= c0 + reach; ++c) {
      if (mask.At(c, r)) continue;
      // The nearest point of the block's square [c*8, c*8+8) x [r*8, r*8+8).
      const double left = c * kBlockSide, top = r * kBlockSide;
      const double dx = std::max({left - x, 0.0, x - (left + kBlockSide - 1)});
      const double dy = std::max({top - y, 0.0, y - (top + kBlockSide - 1)});
      nearest = std::min(nearest, std::hypot(dx, dy));
    }
  }
  return nearest;
}

}  // namespace ridgekit::templates
