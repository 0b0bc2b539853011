#include "template/minutia_validation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgekit::templates {

namespace {

constexpr float kSpurPeriods = 1.2f;
constexpr float kShortRidgePeriods = 2.0f;
constexpr float kBridgePeriods = 1.2f;
constexpr float kBorderPeriods = 1.5f;
constexpr float kBreakPeriods = 1.6f;
constexpr float kClusterPeriods = 0.5f;
// Facing endings point at each other to within this angle.
constexpr float kFacingTolerance = std::numbers::pi_v<float> / 4;

int Steps(float periods, float period) {
  return std::max(2, static_cast<int>(std::lround(periods * period)));
}

// Keeps the minutiae not marked, in order, and labels the kept ones anew.
void Compact(ValidationWork& work, MinutiaList& minutiae, const std::vector<bool>& removed) {
  for (const Minutia& m : minutiae) work.labels.Set(m.x, m.y, -1);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < minutiae.size(); ++i)
    if (!removed[i]) minutiae[kept++] = minutiae[i];
  minutiae.resize(kept);
  for (std::size_t i = 0; i < kept; ++i)
    work.labels.Set(minutiae[i].x, minutiae[i].y, static_cast<std::int32_t>(i));
}

void Erase(ValidationWork& work, const std::vector<PixelPoint>& path) {
  for (const PixelPoint p : path)
    work.skeleton.pixels[static_cast<std::size_t>(p.y) * work.skeleton.width + p.x] = 0;
}

// The trace of an ending's one ridge.
void TraceFromEnding(ValidationWork& work, const MinutiaList& minutiae, int i, int steps) {
  PixelPoint starts[4];
  const Minutia& m = minutiae[i];
  if (BranchStarts(work.skeleton, m.x, m.y, starts) == 0) {
    work.trace.stop = TraceStop::kDeadEnd;
    work.trace.path.clear();
    return;
  }
  TraceRidge(work.skeleton, work.labels, i, {m.x, m.y}, starts[0], steps, work.trace);
}

// Removes every ending whose ridge meets a minutia of type other within
// the walk, and that minutia too, erasing the walk (and, for an island, its
// other end).
void RemoveEndingLinks(ValidationWork& work, MinutiaList& minutiae, MinutiaType other,
                       float periods) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const Minutia& m = minutiae[i];
    if (m.type != MinutiaType::kEnding || removed[i]) continue;
    TraceFromEnding(work, minutiae, static_cast<int>(i),
                    Steps(periods, PeriodAt(work.period, work.mask, m.x, m.y)));
    const bool island = other == MinutiaType::kEnding && work.trace.stop == TraceStop::kDeadEnd;
    const bool linked = work.trace.stop == TraceStop::kMinutia &&
                        minutiae[work.trace.reached].type == other && !removed[work.trace.reached];
    if (!linked && !island) continue;
    removed[i] = true;
    Erase(work, work.trace.path);
    work.skeleton.pixels[static_cast<std::size_t>(m.y) * work.skeleton.width + m.x] = 0;
    if (linked) {
      removed[work.trace.reached] = true;
      const Minutia& r = minutiae[work.trace.reached];
      // A fragment goes whole; at a spur the bifurcation's pixel stays, a
      // pixel of the ridge that remains.
      if (other == MinutiaType::kEnding)
        work.skeleton.pixels[static_cast<std::size_t>(r.y) * work.skeleton.width + r.x] = 0;
    }
  }
  Compact(work, minutiae, removed);
}

double Distance(const Minutia& a, const Minutia& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Lists stay in scan order (rows down, then columns), so the minutiae after
// a within reach of it all lie in the rows before the first that is not:
// the pair searches stop there, and take time in proportion to the list,
// not to its square, on an image of any size.
bool WithinRows(const Minutia& a, const Minutia& later, double reach) {
  return later.y - a.y < reach;
}

float AngleGap(float a, float b) {
  return std::fabs(std::remainder(a - b, 2 * std::numbers::pi_v<float>));
}

}  // namespace

float PeriodAt(const std::vector<float>& period, const ForegroundMask& mask, int x, int y) {
  const int c = std::clamp(x / kBlockSide, 0, mask.columns - 1);
  const int r = std::clamp(y / kBlockSide, 0, mask.rows - 1);
  return period[r * mask.columns + c];
}

void RemoveSpurs(ValidationWork& work, MinutiaList& minutiae) {
  RemoveEndingLinks(work, minutiae, MinutiaType::kBifurcation, kSpurPeriods);
}

void RemoveShortRidges(ValidationWork& work, MinutiaList& minutiae) {
  RemoveEndingLinks(work, minutiae, MinutiaType::kEnding, kShortRidgePeriods);
}

void RemoveBridges(ValidationWork& work, MinutiaList& minutiae) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const Minutia& m = minutiae[i];
    if (m.type != MinutiaType::kBifurcation || removed[i]) continue;
    const int steps = Steps(kBridgePeriods, PeriodAt(work.period, work.mask, m.x, m.y));
    PixelPoint starts[4];
    const int branches = BranchStarts(work.skeleton, m.x, m.y, starts);
    for (int b = 0; b < branches; ++b) {
      TraceRidge(work.skeleton, work.labels, static_cast<int>(i), {m.x, m.y}, starts[b], steps,
                 work.trace);
      if (work.trace.stop != TraceStop::kMinutia) continue;
      const int j = work.trace.reached;
      if (minutiae[j].type != MinutiaType::kBifurcation || removed[j]) continue;
      removed[i] = removed[j] = true;
      Erase(work, work.trace.path);
      break;
    }
  }
  Compact(work, minutiae, removed);
}

void RemoveBorderMinutiae(ValidationWork& work, MinutiaList& minutiae) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const Minutia& m = minutiae[i];
    const double margin = kBorderPeriods * PeriodAt(work.period, work.mask, m.x, m.y);
    removed[i] = DistanceToBackground(work.mask, m.x, m.y, margin) < margin;
  }
  Compact(work, minutiae, removed);
}

void RemoveBreaks(ValidationWork& work, MinutiaList& minutiae) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const Minutia& a = minutiae[i];
    if (a.type != MinutiaType::kEnding || removed[i]) continue;
    const double reach = kBreakPeriods * PeriodAt(work.period, work.mask, a.x, a.y);
    for (std::size_t j = i + 1; j < minutiae.size() && WithinRows(a, minutiae[j], reach); ++j) {
      const Minutia& b = minutiae[j];
      if (b.type != MinutiaType::kEnding || removed[j] || Distance(a, b) >= reach) continue;
      // An ending's angle points back along its ridge, away from the gap:
      // facing endings have opposite angles, and the gap runs against a's.
      const float gap = std::atan2(static_cast<float>(b.y - a.y), static_cast<float>(b.x - a.x));
      const bool opposite =
          AngleGap(a.angle, b.angle + std::numbers::pi_v<float>) < kFacingTolerance;
      const bool aligned = AngleGap(gap, a.angle + std::numbers::pi_v<float>) < kFacingTolerance;
      if (opposite && aligned) {
        removed[i] = removed[j] = true;
        break;
      }
    }
  }
  Compact(work, minutiae, removed);
}

void RemoveClusters(ValidationWork& work, MinutiaList& minutiae) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const double reach =
        kClusterPeriods * PeriodAt(work.period, work.mask, minutiae[i].x, minutiae[i].y);
    for (std::size_t j = i + 1; j < minutiae.size() && WithinRows(minutiae[i], minutiae[j], reach);
         ++j) {
      if (Distance(minutiae[i], minutiae[j]) < reach) removed[i] = removed[j] = true;
    }
  }
  Compact(work, minutiae, removed);
}

void RemoveUnclear(ValidationWork& work, MinutiaList& minutiae) {
  std::vector<bool> removed(minutiae.size(), false);
  for (std::size_t i = 0; i < minutiae.size(); ++i) removed[i] = minutiae[i].quality < kMinQuality;
  Compact(work, minutiae, removed);
}

}  // namespace ridgekit::templates
