// The global consolidation of local matches: the best local pairs, relaxed
// by how well each agrees with the others (distances, directions and
// radial angles between the pairs' minutiae), and the score from the pairs
// that the relaxation kept strongest (LSS-R, Cappelli, Ferrara and Maltoni
// 2010). Rotation and translation between the two templates never enter:
// only lengths and angles within each template are compared.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/cylinder.h"
#include "compare/match_parameters.h"

namespace ridgekit::compare {

struct LocalPair {
  std::uint16_t a;           // place in the first template's local structures
  std::uint16_t b;           // in the second's
  std::uint32_t similarity;  // 0..kSimilarityOne
};

// The direction of the line (dx, dy), 4096ths of a turn counter-clockwise
// from +x; 0 for (0, 0). From a table of arctangents: the same on every
// machine.
int LineDirection(float dx, float dy);

// How far the pair t and the pair k agree, 0..1: the distance of a's two
// minutiae against that of b's, their direction differences, and the angle
// at each end between the minutia and the line to the other. 0 when the
// two pairs share a minutia.
float PairCompatibility(const MatchTables& tables, const std::vector<LocalStructure>& first,
                        const std::vector<LocalStructure>& second, const LocalPair& t,
                        const LocalPair& k);

// The pairs' order: higher similarity first, then by place in the
// row-major matrix of similarities (nB columns): 6,400 places at most
// (80 x 80) fit in 13 bits below 16 of similarity.
constexpr int kPlaceBits = 13;
constexpr std::uint32_t kLastPlace = (1u << kPlaceBits) - 1;
std::uint32_t PairKey(const LocalPair& pair, std::size_t columns);

// Working storage of one consolidation, reused.
struct ConsolidationWork {
  std::vector<LocalPair> pairs;
  std::vector<std::uint32_t> keys;
  std::vector<float> compatibility;  // pairs x pairs
  std::vector<float> strength;
  std::vector<float> next;
  std::vector<std::uint32_t> order;
  std::vector<std::uint8_t> usedA;
  std::vector<std::uint8_t> usedB;
};

// The relaxation of the pairs in work.pairs (in order) with their
// compatibilities in work.compatibility, and the score of the strongest:
// 0..1.
float RelaxedScore(const MatchTables& tables, const std::vector<LocalStructure>& first,
                   const std::vector<LocalStructure>& second, ConsolidationWork& work);

// The number of pairs the relaxation takes: the smaller count of local
// structures, at most maxRelaxedPairs.
std::size_t RelaxedPairCount(const MatchTables& tables, std::size_t countA, std::size_t countB);

}  // namespace ridgekit::compare
