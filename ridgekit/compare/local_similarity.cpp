#include "compare/local_similarity.h"

namespace ridgekit::compare {

namespace {

// The one body of both paths, inlined into each: compiled for processors
// with the population count instruction, __builtin_popcountll becomes it;
// for the baseline, a sequence of shifts and masks with the same counts.
[[gnu::always_inline]] inline std::uint32_t CountedSimilarity(const Cylinder& a,
                                                              const Cylinder& b,
                                                              int minMatchableCells) {
  const std::uint64_t common = a.valid & b.valid;
  if (__builtin_popcountll(common) < minMatchableCells) return 0;
  std::uint32_t countA = 0, countB = 0, both = 0;
  for (int k = 0; k < kSections; ++k) {
    const std::uint64_t wa = a.sections[k] & common, wb = b.sections[k] & common;
    countA += static_cast<std::uint32_t>(__builtin_popcountll(wa));
    countB += static_cast<std::uint32_t>(__builtin_popcountll(wb));
    both += static_cast<std::uint32_t>(__builtin_popcountll(wa & wb));
  }
  return SimilarityOf(both, countA, countB);
}

[[gnu::always_inline]] inline void SimilarityRows(const MatchTables& tables,
                                                  const std::vector<LocalStructure>& first,
                                                  const std::vector<LocalStructure>& second,
                                                  std::uint16_t* out) {
  const int minCells = tables.minMatchableCells;
  const int maxTurn = tables.parameters.maxDirectionDifference;
  for (const LocalStructure& la : first) {
    for (const LocalStructure& lb : second) {
      std::uint32_t value = 0;
      if (DirectionsComparable(la.direction, lb.direction, maxTurn))
        value = CountedSimilarity(la.cylinder, lb.cylinder, minCells);
      *out++ = static_cast<std::uint16_t>(value);
    }
  }
}

__attribute__((target("popcnt"))) std::uint32_t CylinderSimilarityPopcnt(
    const Cylinder& a, const Cylinder& b, int minMatchableCells) {
  return CountedSimilarity(a, b, minMatchableCells);
}

__attribute__((target("popcnt"))) void SimilarityRowsPopcnt(
    const MatchTables& tables, const std::vector<LocalStructure>& first,
    const std::vector<LocalStructure>& second, std::uint16_t* out) {
  SimilarityRows(tables, first, second, out);
}

void SimilarityRowsBaseline(const MatchTables& tables, const std::vector<LocalStructure>& first,
                            const std::vector<LocalStructure>& second, std::uint16_t* out) {
  SimilarityRows(tables, first, second, out);
}

bool DetectPopulationCount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}

}  // namespace

std::uint32_t CylinderSimilarityBaseline(const Cylinder& a, const Cylinder& b,
                                         int minMatchableCells) {
  return CountedSimilarity(a, b, minMatchableCells);
}

bool HasPopulationCount() {
  static const bool has = DetectPopulationCount();
  return has;
}

std::uint32_t CylinderSimilarity(const Cylinder& a, const Cylinder& b, int minMatchableCells) {
  return HasPopulationCount() ? CylinderSimilarityPopcnt(a, b, minMatchableCells)
                              : CylinderSimilarityBaseline(a, b, minMatchableCells);
}

void LocalSimilarities(const MatchTables& tables, const std::vector<LocalStructure>& first,
                       const std::vector<LocalStructure>& second,
                       std::vector<std::uint16_t>& similarities, bool baseline) {
  similarities.resize(first.size() * second.size());
  if (HasPopulationCount() && !baseline)
    SimilarityRowsPopcnt(tables, first, second, similarities.data());
  else
    SimilarityRowsBaseline(tables, first, second, similarities.data());
}

}  // namespace ridgekit::compare
