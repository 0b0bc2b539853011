// The similarity of two cylinders, and of every pair of minutiae of two
// templates. Two cylinders are compared on the cells valid in both, when
// there are enough of them and the minutiae's directions differ by at most
// a quarter turn: 1 - |a xor b| / (|a| + |b|), which is 2 |a and b| /
// (|a| + |b|), counted in 16 bits (65,535 is 1).
#pragma once

#include <cstdint>
#include <vector>

#include "compare/cylinder.h"
#include "compare/match_parameters.h"

namespace ridgekit::compare {

constexpr std::uint32_t kSimilarityOne = 65535;

// The similarity of two rational counts, rounded: 2 both / (a + b).
inline std::uint32_t SimilarityOf(std::uint32_t both, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  if (sum == 0) return 0;
  return (2 * both * kSimilarityOne + sum / 2) / sum;
}

// Whether the directions of two minutiae (256ths of a turn) are close
// enough for their cylinders to be compared.
inline bool DirectionsComparable(std::uint8_t a, std::uint8_t b, int maxDifference) {
  const int d = static_cast<std::int8_t>(static_cast<std::uint8_t>(a - b));
  return d <= maxDifference && d >= -maxDifference;
}

// The cylinders' similarity by population counts of words: the processor's
// own instruction where it has one (chosen once, at the first call), the
// baseline's otherwise; both give the same counts.
std::uint32_t CylinderSimilarity(const Cylinder& a, const Cylinder& b, int minMatchableCells);
std::uint32_t CylinderSimilarityBaseline(const Cylinder& a, const Cylinder& b,
                                         int minMatchableCells);
// Whether the processor counts bits with its own instruction (and the
// faster path is in use).
bool HasPopulationCount();

// The local similarities of every pair (a in first, b in second) into
// row-major similarities (first.size() x second.size()), 0 for pairs not
// comparable; with baseline, by the baseline's counts whatever the
// processor has (the same values).
void LocalSimilarities(const MatchTables& tables, const std::vector<LocalStructure>& first,
                       const std::vector<LocalStructure>& second,
                       std::vector<std::uint16_t>& similarities, bool baseline = false);

}  // namespace ridgekit::compare
