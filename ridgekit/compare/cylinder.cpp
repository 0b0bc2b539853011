#include "compare/cylinder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ridgekit::compare {

namespace {

float Cross(float ox, float oy, float ax, float ay, float bx, float by) {
  return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

float SegmentDistance2(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float length2 = dx * dx + dy * dy;
  float t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = ax + t * dx - px, ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

// The neighbours that can reach some cell (within R + 3 sigma_S), into near
// (room for every minutia but the centre); their count.
std::size_t NearbyMinutiae(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                           std::size_t centre, std::size_t* near) {
  const float reach = tables.parameters.radius + 3 * tables.parameters.spatialSigma;
  const MatchMinutia& m = minutiae[centre];
  std::size_t count = 0;
  for (std::size_t t = 0; t < minutiae.size(); ++t) {
    if (t == centre) continue;
    const float dx = minutiae[t].x - m.x, dy = minutiae[t].y - m.y;
    if (dx * dx + dy * dy <= reach * reach) near[count++] = t;
  }
  return count;
}

// Whether a point lies a pixel or more beyond the margin around the hull's
// bounds: then it is farther than the margin from every edge, rounding
// included.
bool BeyondBounds(const Hull& hull, float x, float y, float margin) {
  const float slack = margin + 1;
  return x < hull.left - slack || x > hull.right + slack || y < hull.top - slack ||
         y > hull.bottom + slack;
}

// Cells tried against the hull side by side.
constexpr int kLanes = 4;
static_assert(kCellsPerSection % kLanes == 0);

// Which of kLanes points NearHull holds near the hull: bit l for point l.
// The points inside are found together, edge by edge, with NearHull's own
// arithmetic; the others go to NearHull one by one.
int NearHullLanes(const Hull& hull, const float* xs, const float* ys, float margin) {
  int inside = 0;
#if defined(__SSE2__)
  const std::size_t n = hull.x.size();
  if (n >= 3) {
    const __m128 x = _mm_loadu_ps(xs), y = _mm_loadu_ps(ys);
    __m128 outside = _mm_setzero_ps();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = i + 1 == n ? 0 : i + 1;
      const __m128 ex = _mm_set1_ps(hull.x[j] - hull.x[i]), ey = _mm_set1_ps(hull.y[j] - hull.y[i]);
      const __m128 cross = _mm_sub_ps(_mm_mul_ps(ex, _mm_sub_ps(y, _mm_set1_ps(hull.y[i]))),
                                      _mm_mul_ps(ey, _mm_sub_ps(x, _mm_set1_ps(hull.x[i]))));
      outside = _mm_or_ps(outside, _mm_cmplt_ps(cross, _mm_setzero_ps()));
    }
    inside = ~_mm_movemask_ps(outside) & ((1 << kLanes) - 1);
  }
#endif
  int near = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    const bool isNear = (inside >> lane & 1) ? !BeyondBounds(hull, xs[lane], ys[lane], margin)
                                             : NearHull(hull, xs[lane], ys[lane], margin);
    near |= static_cast<int>(isNear) << lane;
  }
  return near;
}

// The cell row or column a position in cells falls in (far positions held
// to a few cells beyond the grid).
int CellIndex(float position) {
  return static_cast<int>(std::floor(std::clamp(position, -4.0f, kCellsAcross + 4.0f)));
}

}  // namespace

void MinutiaeHull(const std::vector<MatchMinutia>& minutiae, Hull& hull) {
  hull = Hull{};
  if (minutiae.empty()) return;
  std::vector<std::size_t> order(minutiae.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (minutiae[a].x != minutiae[b].x) return minutiae[a].x < minutiae[b].x;
    return minutiae[a].y < minutiae[b].y;
  });
  // Andrew's monotone chain: the lower chain, then the upper.
  std::vector<std::size_t> chain(2 * order.size() + 1);
  std::size_t k = 0;
  auto push = [&](std::size_t p, std::size_t floor) {
    while (k >= floor + 2) {
      const MatchMinutia& o = minutiae[chain[k - 2]];
      const MatchMinutia& a = minutiae[chain[k - 1]];
      const MatchMinutia& b = minutiae[p];
      if (Cross(o.x, o.y, a.x, a.y, b.x, b.y) > 0) break;
      --k;
    }
    chain[k++] = p;
  };
  for (std::size_t p : order) push(p, 0);
  const std::size_t lower = k - 1;
  for (std::size_t i = order.size(); i-- > 1;) push(order[i - 1], lower);
  if (order.size() > 1) --k;  // the first point closes the chain
  for (std::size_t i = 0; i < k; ++i) {
    hull.x.push_back(minutiae[chain[i]].x);
    hull.y.push_back(minutiae[chain[i]].y);
  }
  const auto [minX, maxX] = std::minmax_element(hull.x.begin(), hull.x.end());
  const auto [minY, maxY] = std::minmax_element(hull.y.begin(), hull.y.end());
  hull.left = *minX;
  hull.right = *maxX;
  hull.top = *minY;
  hull.bottom = *maxY;
}

bool NearHullReference(const Hull& hull, float x, float y, float margin) {
  const std::size_t n = hull.x.size();
  if (n == 0) return false;
  bool inside = n >= 3;
  for (std::size_t i = 0; i < n && inside; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    if (Cross(hull.x[i], hull.y[i], hull.x[j], hull.y[j], x, y) < 0) inside = false;
  }
  if (inside) return true;
  float nearest2 = (x - hull.x[0]) * (x - hull.x[0]) + (y - hull.y[0]) * (y - hull.y[0]);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    nearest2 =
        std::min(nearest2, SegmentDistance2(x, y, hull.x[i], hull.y[i], hull.x[j], hull.y[j]));
  }
  return nearest2 <= margin * margin;
}

bool NearHull(const Hull& hull, float x, float y, float margin) {
  const std::size_t n = hull.x.size();
  if (n == 0) return false;
  if (BeyondBounds(hull, x, y, margin)) return false;
  const float slack = margin + 1;
  bool inside = n >= 3;
  for (std::size_t i = 0; i < n && inside; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    if (Cross(hull.x[i], hull.y[i], hull.x[j], hull.y[j], x, y) < 0) inside = false;
  }
  if (inside) return true;
  // The nearest distance is within the margin as soon as one is.
  const float limit = margin * margin;
  if ((x - hull.x[0]) * (x - hull.x[0]) + (y - hull.y[0]) * (y - hull.y[0]) <= limit) return true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    // An edge whose bounds the point lies a pixel beyond the margin of is too far.
    if (x < std::min(hull.x[i], hull.x[j]) - slack || x > std::max(hull.x[i], hull.x[j]) + slack ||
        y < std::min(hull.y[i], hull.y[j]) - slack || y > std::max(hull.y[i], hull.y[j]) + slack)
      continue;
    if (SegmentDistance2(x, y, hull.x[i], hull.y[i], hull.x[j], hull.y[j]) <= limit) return true;
  }
  return false;
}

bool BuildCylinder(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                   const Hull& hull, std::size_t centre, Cylinder& cylinder) {
  const MatchParameters& p = tables.parameters;
  // Prepared templates hold at most kMaxMatchMinutiae; a longer list takes
  // the plain road.
  if (minutiae.size() > static_cast<std::size_t>(kMaxMatchMinutiae))
    return BuildCylinderReference(tables, minutiae, hull, centre, cylinder);
  const MatchMinutia& m = minutiae[centre];
  cylinder = Cylinder{};
  std::size_t near[kMaxMatchMinutiae];
  const std::size_t count = NearbyMinutiae(tables, minutiae, centre, near);
  if (static_cast<int>(count) < p.minNeighbours) return false;

  const float c = tables.cosine[m.direction], s = tables.sine[m.direction];
  // The neighbours in the cylinder's frame, each with the directional
  // contributions of its turn from the minutia to the six sections.
  float us[kMaxMatchMinutiae], vs[kMaxMatchMinutiae];
  float directions[kMaxMatchMinutiae][kSections];
  for (std::size_t i = 0; i < count; ++i) {
    const MatchMinutia& t = minutiae[near[i]];
    const float dx = t.x - m.x, dy = t.y - m.y;
    us[i] = dx * c + dy * s;
    vs[i] = -dx * s + dy * c;
    const auto turn = static_cast<std::uint8_t>(t.direction - m.direction);
    for (int k = 0; k < kSections; ++k) directions[i][k] = tables.directional[k][turn];
  }
  for (int first = 0; first < kCellsPerSection; first += kLanes) {
    const std::uint64_t within = tables.cellsWithinRadius >> first & ((1u << kLanes) - 1);
    if (!within) continue;
    float xs[kLanes], ys[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
      const float u = tables.cellU[first + lane], v = tables.cellV[first + lane];
      xs[lane] = m.x + u * c - v * s;
      ys[lane] = m.y + u * s + v * c;
    }
    cylinder.valid |= (within & NearHullLanes(hull, xs, ys, p.hullMargin)) << first;
  }
  // Each neighbour adds to the valid cells within its reach, the neighbours
  // in their order, so that every cell's sums add up as they would cell by
  // cell. The cells looked at are those of the rows and columns the reach
  // spans, with one more on each side.
  float sums[kCellsPerSection][kSections] = {};
  const float cellStep = 2 * p.radius / kCellsAcross, centreCell = (kCellsAcross - 1) / 2.0f;
  const float reachCells = std::sqrt(tables.neighbourReach2) / cellStep;
  const std::size_t lastStep = tables.spatial.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const int firstRow = CellIndex(us[i] / cellStep + centreCell - reachCells) - 1;
    const int lastRow = CellIndex(us[i] / cellStep + centreCell + reachCells) + 1;
    const int firstColumn = CellIndex(vs[i] / cellStep + centreCell - reachCells) - 1;
    const int lastColumn = CellIndex(vs[i] / cellStep + centreCell + reachCells) + 1;
    for (int row = std::max(firstRow, 0); row <= std::min(lastRow, kCellsAcross - 1); ++row) {
      for (int column = std::max(firstColumn, 0); column <= std::min(lastColumn, kCellsAcross - 1);
           ++column) {
        const int cell = row * kCellsAcross + column;
        if (!(cylinder.valid >> cell & 1)) continue;
        const float du = us[i] - tables.cellU[cell], dv = vs[i] - tables.cellV[cell];
        const float d2 = du * du + dv * dv;
        if (d2 > tables.neighbourReach2) continue;
        const auto step = static_cast<std::size_t>(d2 * kSquaredStepsPerPixel);
        const float spatial = tables.spatial[std::min(step, lastStep)];
        for (int k = 0; k < kSections; ++k) sums[cell][k] += spatial * directions[i][k];
      }
    }
  }
  for (std::uint64_t cells = cylinder.valid; cells; cells &= cells - 1) {
    const int cell = std::countr_zero(cells);
    for (int k = 0; k < kSections; ++k)
      cylinder.sections[k] |= static_cast<std::uint64_t>(sums[cell][k] >= p.cellThreshold) << cell;
  }
  return std::popcount(cylinder.valid) >= tables.minValidCells;
}

bool BuildCylinderReference(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                   const Hull& hull, std::size_t centre, Cylinder& cylinder) {
  const MatchParameters& p = tables.parameters;
  const MatchMinutia& m = minutiae[centre];
  cylinder = Cylinder{};
  std::vector<std::size_t> near(minutiae.size());
  near.resize(NearbyMinutiae(tables, minutiae, centre, near.data()));
  if (static_cast<int>(near.size()) < p.minNeighbours) return false;

  const float c = tables.cosine[m.direction], s = tables.sine[m.direction];
  // The neighbours in the cylinder's frame, and their turn from the minutia.
  struct Turned {
    float u, v;
    std::uint8_t turn;
  };
  std::vector<Turned> turned;
  turned.reserve(near.size());
  for (std::size_t t : near) {
    const float dx = minutiae[t].x - m.x, dy = minutiae[t].y - m.y;
    turned.push_back({dx * c + dy * s, -dx * s + dy * c,
                      static_cast<std::uint8_t>(minutiae[t].direction - m.direction)});
  }
  for (int cell = 0; cell < kCellsPerSection; ++cell) {
    const std::uint64_t bit = std::uint64_t{1} << cell;
    if (!(tables.cellsWithinRadius & bit)) continue;
    const float u = tables.cellU[cell], v = tables.cellV[cell];
    const float x = m.x + u * c - v * s, y = m.y + u * s + v * c;
    if (!NearHullReference(hull, x, y, p.hullMargin)) continue;
    cylinder.valid |= bit;
    float sum[kSections] = {};
    for (const Turned& n : turned) {
      const float du = n.u - u, dv = n.v - v;
      const float d2 = du * du + dv * dv;
      if (d2 > tables.neighbourReach2) continue;
      const auto step = static_cast<std::size_t>(d2 * kSquaredStepsPerPixel);
      const float spatial = tables.spatial[std::min(step, tables.spatial.size() - 1)];
      for (int k = 0; k < kSections; ++k) sum[k] += spatial * tables.directional[k][n.turn];
    }
    for (int k = 0; k < kSections; ++k)
      if (sum[k] >= p.cellThreshold) cylinder.sections[k] |= bit;
  }
  return std::popcount(cylinder.valid) >= tables.minValidCells;
}

void BuildLocalStructures(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                          std::vector<LocalStructure>& structures) {
  structures.clear();
  Hull hull;
  MinutiaeHull(minutiae, hull);
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    LocalStructure local;
    if (!BuildCylinder(tables, minutiae, hull, i, local.cylinder)) continue;
    local.x = minutiae[i].x;
    local.y = minutiae[i].y;
    local.direction = minutiae[i].direction;
    local.quality = minutiae[i].quality;
    structures.push_back(local);
  }
  // In order of direction, so that the minutiae of another template that a
  // minutia may pair with lie in one run (of equal directions, the first
  // minutia first).
  std::stable_sort(
      structures.begin(), structures.end(),
      [](const LocalStructure& a, const LocalStructure& b) { return a.direction < b.direction; });
}

}  // namespace ridgekit::compare
