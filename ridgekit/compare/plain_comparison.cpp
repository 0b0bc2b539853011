/*
 * Scores two templates by the most direct route. ComparePlain normalises both inputs, builds their
 * local structures, rates the combinations of comparable direction with CylinderSimilarityByCells,
 * sorts them and keeps the best, then fills the compatibility matrix from which RelaxedScore makes
 * the result. All its working storage is local to the call.
 */
#include "compare/plain_comparison.h"

#include <algorithm>
#include <vector>

#include "compare/consolidation.h"
#include "compare/local_similarity.h"

namespace ridgekit::compare {

namespace {

bool Bit(std::uint64_t word, int cell) { return ((word >> cell) & 1) != 0; }

}  // namespace

std::uint32_t CylinderSimilarityByCells(const Cylinder& a, const Cylinder& b,
                                        int minMatchableCells) {
  int matchable = 0;
  for (int cell = 0; cell < kCellsPerSection; ++cell)
    if (Bit(a.valid, cell) && Bit(b.valid, cell)) ++matchable;
  // The sections share one mask of valid cells, so the minimum is tested once, against at most 64.
  if (matchable < minMatchableCells) return 0;
  // Pooled over the sections: 40 matchable cells give up to 6 x 40 = 240 in each count.
  std::uint32_t countA = 0, countB = 0, both = 0;
  for (int k = 0; k < kSections; ++k) {
    for (int cell = 0; cell < kCellsPerSection; ++cell) {
      if (!Bit(a.valid, cell) || !Bit(b.valid, cell)) continue;
      const bool inA = Bit(a.sections[k], cell), inB = Bit(b.sections[k], cell);
      countA += inA;
      countB += inB;
      both += inA && inB;
    }
  }
  return SimilarityOf(both, countA, countB);
}

float ComparePlain(const MatchTables& tables, const MatchInput& a, const MatchInput& b) {
  std::vector<MatchMinutia> minutiaeA, minutiaeB;
  if (!NormaliseMinutiae(a, minutiaeA) || !NormaliseMinutiae(b, minutiaeB)) return 0;
  std::vector<LocalStructure> first, second;
  BuildLocalStructures(tables, minutiaeA, first);
  BuildLocalStructures(tables, minutiaeB, second);
  if (first.empty() || second.empty()) return 0;

  std::vector<LocalPair> pairs;
  for (std::size_t i = 0; i < first.size(); ++i) {
    for (std::size_t j = 0; j < second.size(); ++j) {
      if (!DirectionsComparable(first[i].direction, second[j].direction,
                                tables.parameters.maxDirectionDifference))
        continue;
      const std::uint32_t similarity = CylinderSimilarityByCells(
          first[i].cylinder, second[j].cylinder, tables.minMatchableCells);
      if (similarity > 0)
        pairs.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), similarity});
    }
  }
  const std::size_t columns = second.size();
  std::sort(pairs.begin(), pairs.end(), [&](const LocalPair& x, const LocalPair& y) {
    return PairKey(x, columns) > PairKey(y, columns);
  });
  // The min lets resize only shrink: with 7 pairs and a limit of 12, all 7 stay and no empty ones
  // are added.
  pairs.resize(std::min(pairs.size(), RelaxedPairCount(tables, first.size(), second.size())));

  ConsolidationWork work;
  work.pairs = pairs;
  const std::size_t n = pairs.size();
  work.compatibility.resize(n * n);
  // Works out both (t, k) and (k, t), where FillCompatibility mirrors one half; the two agree only
  // while PairCompatibility is symmetric.
  for (std::size_t t = 0; t < n; ++t)
    for (std::size_t k = 0; k < n; ++k)
      work.compatibility[t * n + k] =
          t == k ? 0.0f : PairCompatibility(tables, first, second, pairs[t], pairs[k]);
  return RelaxedScore(tables, first, second, work);
}

}  // namespace ridgekit::compare
