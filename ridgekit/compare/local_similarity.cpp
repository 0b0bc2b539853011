#include "compare/local_similarity.h"

#include <algorithm>

namespace ridgekit::compare {

namespace {

// The one body of both paths, inlined into each: compiled for processors
// with the population count instruction, __builtin_popcountll becomes it;
// for the baseline, a sequence of shifts and masks with the same counts.
[[gnu::always_inline]] inline std::uint32_t CountedSimilarity(const Cylinder& a, const Cylinder& b,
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

// Each row compares a minutia with the run of the other template's minutiae
// whose directions lie within reach of its own (both are in order of
// direction): the others stay 0, and no pair is tested one by one.
[[gnu::always_inline]] inline void SimilarityRows(const MatchTables& tables,
                                                  const std::vector<LocalStructure>& first,
                                                  const std::vector<LocalStructure>& second,
                                                  std::uint16_t* out) {
  const int minCells = tables.minMatchableCells;
  const int maxTurn = tables.parameters.maxDirectionDifference;
  const std::size_t columns = second.size();
  std::fill_n(out, first.size() * columns, std::uint16_t{0});
  for (const LocalStructure& la : first) {
    // The run starts at the first minutia within reach, going round from
    // the lowest direction.
    const std::uint8_t lowest = static_cast<std::uint8_t>(la.direction - maxTurn);
    std::size_t start = 0;
    while (start < columns && second[start].direction < lowest) ++start;
    for (std::size_t step = 0; step < columns; ++step) {
      const std::size_t j = start + step < columns ? start + step : start + step - columns;
      const LocalStructure& lb = second[j];
      if (!DirectionsComparable(la.direction, lb.direction, maxTurn)) break;
      out[j] = static_cast<std::uint16_t>(CountedSimilarity(la.cylinder, lb.cylinder, minCells));
    }
    out += columns;
  }
}

__attribute__((target("popcnt"))) std::uint32_t CylinderSimilarityPopcnt(const Cylinder& a,
                                                                         const Cylinder& b,
                                                                         int minMatchableCells) {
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
