#include "compare/cylinder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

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

// The neighbours that can reach some cell: within R + 3 sigma_S.
void Neighbours(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                std::size_t centre, std::vector<std::size_t>& near) {
  near.clear();
  const float reach = tables.parameters.radius + 3 * tables.parameters.spatialSigma;
  const MatchMinutia& m = minutiae[centre];
  for (std::size_t t = 0; t < minutiae.size(); ++t) {
    if (t == centre) continue;
    const float dx = minutiae[t].x - m.x, dy = minutiae[t].y - m.y;
    if (dx * dx + dy * dy <= reach * reach) near.push_back(t);
  }
}

}  // namespace

void MinutiaeHull(const std::vector<MatchMinutia>& minutiae, Hull& hull) {
  hull.x.clear();
  hull.y.clear();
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
}

bool NearHull(const Hull& hull, float x, float y, float margin) {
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

bool BuildCylinder(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                   const Hull& hull, std::size_t centre, Cylinder& cylinder) {
  const MatchParameters& p = tables.parameters;
  const MatchMinutia& m = minutiae[centre];
  cylinder = Cylinder{};
  std::vector<std::size_t> near;
  Neighbours(tables, minutiae, centre, near);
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
    if (!NearHull(hull, x, y, p.hullMargin)) continue;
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
