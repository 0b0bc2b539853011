#include "compare/consolidation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "compare/local_similarity.h"

namespace ridgekit::compare {

namespace {

constexpr int kArctangentSteps = 1024;

// atan(i / 1024) in 4096ths of a turn.
const std::array<std::int16_t, kArctangentSteps + 1>& Arctangents() {
  static const auto table = [] {
    std::array<std::int16_t, kArctangentSteps + 1> t{};
    for (int i = 0; i <= kArctangentSteps; ++i)
      t[i] = static_cast<std::int16_t>(
          std::lround(std::atan(static_cast<double>(i) / kArctangentSteps) * kLineTurn /
                      (2 * 3.14159265358979323846)));
    return t;
  }();
  return table;
}

// The absolute value of a turn of 4096ths, brought to 0..2048.
int TurnSize(int turn) {
  turn &= kLineTurn - 1;
  return turn > kLineTurn / 2 ? kLineTurn - turn : turn;
}

}  // namespace

int LineDirection(float dx, float dy) {
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  if (ax == 0 && ay == 0) return 0;
  const auto& atan = Arctangents();
  int angle;  // in the first octant, then unfolded
  if (ax >= ay)
    angle = atan[static_cast<int>(ay / ax * kArctangentSteps + 0.5f)];
  else
    angle = kLineTurn / 4 - atan[static_cast<int>(ax / ay * kArctangentSteps + 0.5f)];
  if (dx < 0) angle = kLineTurn / 2 - angle;
  if (dy < 0) angle = kLineTurn - angle;
  return angle & (kLineTurn - 1);
}

float PairCompatibility(const MatchTables& tables, const std::vector<LocalStructure>& first,
                        const std::vector<LocalStructure>& second, const LocalPair& t,
                        const LocalPair& k) {
  if (t.a == k.a || t.b == k.b) return 0;
  const LocalStructure& at = first[t.a];
  const LocalStructure& ak = first[k.a];
  const LocalStructure& bt = second[t.b];
  const LocalStructure& bk = second[k.b];
  // The cheapest factor first: most pairs of pairs end at one of them.
  const int turnA = static_cast<std::uint8_t>(at.direction - ak.direction);
  const int turnB = static_cast<std::uint8_t>(bt.direction - bk.direction);
  const int directionStep =
      std::abs(static_cast<std::int8_t>(static_cast<std::uint8_t>(turnA - turnB)));
  const float direction = tables.directionFactor[directionStep];
  if (direction == 0) return 0;
  const float dxA = ak.x - at.x, dyA = ak.y - at.y;
  const float dxB = bk.x - bt.x, dyB = bk.y - bt.y;
  const float lengthA = std::sqrt(dxA * dxA + dyA * dyA);
  const float lengthB = std::sqrt(dxB * dxB + dyB * dyB);
  const auto lengthStep = static_cast<std::size_t>(std::fabs(lengthA - lengthB) * kDistanceSteps);
  const float distance =
      tables.distanceFactor[std::min<std::size_t>(lengthStep, kDistanceEntries - 1)];
  if (distance == 0) return 0;
  // The turn from b's frame to a's, seen along the line and at each minutia.
  const int lineTurn = LineDirection(dxA, dyA) - LineDirection(dxB, dyB);
  constexpr int kUnit = kLineTurn / 256;
  const int radialT = TurnSize((at.direction - bt.direction) * kUnit - lineTurn);
  const int radialK = TurnSize((ak.direction - bk.direction) * kUnit - lineTurn);
  // One product of the two ends, so that (t, k) and (k, t) agree to the bit.
  return distance * direction * (tables.radialFactor[radialT] * tables.radialFactor[radialK]);
}

std::uint32_t PairKey(const LocalPair& pair, std::size_t columns) {
  const std::uint32_t place = static_cast<std::uint32_t>(pair.a * columns + pair.b);
  return (pair.similarity << kPlaceBits) | (kLastPlace - place);
}

std::size_t RelaxedPairCount(const MatchTables& tables, std::size_t countA, std::size_t countB) {
  return std::min({countA, countB, static_cast<std::size_t>(tables.parameters.maxRelaxedPairs)});
}

namespace {

// Rounds of relaxation: each pair keeps a share of its strength and takes
// the rest from the others in proportion to how well they agree with it.
void Relax(const MatchParameters& p, ConsolidationWork& work) {
  const std::size_t n = work.pairs.size();
  work.strength.resize(n);
  work.next.resize(n);
  for (std::size_t t = 0; t < n; ++t)
    work.strength[t] = static_cast<float>(work.pairs[t].similarity) / kSimilarityOne;
  const float keep = p.relaxationWeight;
  const float share = n > 1 ? (1 - keep) / static_cast<float>(n - 1) : 0.0f;
  for (int round = 0; round < p.relaxationRounds; ++round) {
    for (std::size_t t = 0; t < n; ++t) {
      const float* row = &work.compatibility[t * n];
      float support = 0;
      for (std::size_t k = 0; k < n; ++k) support += row[k] * work.strength[k];
      work.next[t] = keep * work.strength[t] + share * support;
    }
    work.strength.swap(work.next);
  }
}

// work.order: the pairs by how much of their strength they kept (their
// efficiency), most first; of equal ones, the first pair first.
void OrderByEfficiency(ConsolidationWork& work) {
  const std::size_t n = work.pairs.size();
  work.order.resize(n);
  work.next.resize(n);
  for (std::size_t t = 0; t < n; ++t) {
    work.order[t] = static_cast<std::uint32_t>(t);
    work.next[t] = work.strength[t] * kSimilarityOne / static_cast<float>(work.pairs[t].similarity);
  }
  const std::vector<float>& efficiency = work.next;
  std::sort(work.order.begin(), work.order.end(), [&](std::uint32_t x, std::uint32_t y) {
    if (efficiency[x] != efficiency[y]) return efficiency[x] > efficiency[y];
    return x < y;
  });
}

// The score of the first pairs in work.order, each minutia once, as many
// as the templates' size wants: their strengths weighted by their
// minutiae's qualities, over the number wanted (fewer pairs score less).
float StrongestPairsScore(const MatchTables& tables, const std::vector<LocalStructure>& first,
                          const std::vector<LocalStructure>& second, ConsolidationWork& work) {
  const MatchParameters& p = tables.parameters;
  work.usedA.assign(first.size(), 0);
  work.usedB.assign(second.size(), 0);
  const std::size_t wanted =
      tables.scorePairs[std::min<std::size_t>(std::min(first.size(), second.size()), 255)];
  float sum = 0;
  std::size_t taken = 0;
  for (std::uint32_t t : work.order) {
    if (taken == wanted) break;
    const LocalPair& pair = work.pairs[t];
    if (work.usedA[pair.a] || work.usedB[pair.b]) continue;
    work.usedA[pair.a] = work.usedB[pair.b] = 1;
    const float quality =
        std::sqrt(static_cast<float>(first[pair.a].quality) * second[pair.b].quality) / 100;
    sum += work.strength[t] * ((1 - p.qualityWeight) + p.qualityWeight * quality);
    ++taken;
  }
  return sum / static_cast<float>(wanted);
}

}  // namespace

float RelaxedScore(const MatchTables& tables, const std::vector<LocalStructure>& first,
                   const std::vector<LocalStructure>& second, ConsolidationWork& work) {
  if (work.pairs.empty()) return 0;
  Relax(tables.parameters, work);
  OrderByEfficiency(work);
  return StrongestPairsScore(tables, first, second, work);
}

}  // namespace ridgekit::compare
