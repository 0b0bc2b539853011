// The rules by which the minutiae around a candidate pair support it: the
// tolerances, the rotation bins a turn counts for, the weights by length
// difference, and the tables the support pass reads them through. Shared by
// the pass and the functions that state the rules one by one.
#pragma once

#include <cstdint>

#include "match/align_minutiae.h"
#include "match/pair_support.h"

namespace ridgekit::support {

constexpr unsigned Bin(int centre) {
  for (int b = 0; b < kRotationBins; ++b)
    if (kRotationBinCentre[b] == centre) return 1u << b;
  return 0;
}

// Which bins a neighbour pair turned by r degrees counts for: overlapping
// bins, so that a turn near a bin's edge supports both hypotheses around it.
struct TurnRange {
  int from;
  int to;
  unsigned bins;
};
inline constexpr TurnRange kTurnRanges[] = {
    {-30, -16, Bin(-15)},
    {-15, -1, Bin(-15) | Bin(0)},
    {0, 14, Bin(0) | Bin(15)},
    {15, 29, Bin(15) | Bin(30)},
    {30, 30, Bin(30)},
};

inline constexpr int kMaxSupportTurn = 30;

struct BinsByTurn {
  unsigned bins[2 * kMaxSupportTurn + 1];
};
constexpr BinsByTurn MakeBinsByTurn() {
  BinsByTurn table{};
  for (const TurnRange& range : kTurnRanges)
    for (int r = range.from; r <= range.to; ++r) table.bins[r + kMaxSupportTurn] = range.bins;
  return table;
}
inline constexpr BinsByTurn kBinsByTurn = MakeBinsByTurn();

// Weight of a supporting neighbour by the length difference of its segments.
inline constexpr int kMaxLengthDifference = 10;
inline constexpr double kSupportWeight[kMaxLengthDifference + 1] = {1.0,  0.71, 0.55, 0.45, 0.38, 0.33,
                                                             0.29, 0.26, 0.23, 0.21, 0.2};

inline constexpr int kMaxSupportRelAngle = 30;
inline constexpr int kMinSupporters = 3;

// Differences of two angles in -179..180.
inline constexpr int kMaxDifference = 359;

struct TurnTables {
  std::uint8_t withinSupportAngle[2 * kMaxDifference + 1];
  std::uint8_t supportBins[2 * kMaxDifference + 1];
};

constexpr TurnTables MakeTurnTables() {
  TurnTables tables{};
  for (int d = -kMaxDifference; d <= kMaxDifference; ++d) {
    tables.withinSupportAngle[d + kMaxDifference] = AngleDistance(0, d) <= kMaxSupportRelAngle;
    const int r = WrapAngle(d);
    tables.supportBins[d + kMaxDifference] = static_cast<std::uint8_t>(
        r < -kMaxSupportTurn || r > kMaxSupportTurn ? 0 : kBinsByTurn.bins[r + kMaxSupportTurn]);
  }
  return tables;
}
inline constexpr TurnTables kTurns = MakeTurnTables();

// A weight for every best length difference, none (kMaxLengthDifference + 1)
// included: adding 0.0 leaves a non-negative score exactly as it was.
inline constexpr double kSupportWeightOrNone[kMaxLengthDifference + 2] = {
    kSupportWeight[0], kSupportWeight[1], kSupportWeight[2], kSupportWeight[3],
    kSupportWeight[4], kSupportWeight[5], kSupportWeight[6], kSupportWeight[7],
    kSupportWeight[8], kSupportWeight[9], kSupportWeight[10], 0.0};

// The best length difference of a bin that no neighbour supports.
inline constexpr int kNone = kMaxLengthDifference + 1;

// For each set of bins (4 bits), a word with kNone in the bytes of the other
// bins and 0 in its own.
struct NoneOutsideBins {
  std::uint32_t word[1u << kRotationBins];
};
constexpr NoneOutsideBins MakeNoneOutsideBins() {
  NoneOutsideBins table{};
  for (unsigned bins = 0; bins < (1u << kRotationBins); ++bins)
    for (int b = 0; b < kRotationBins; ++b)
      if (!((bins >> b) & 1u))
        table.word[bins] |= static_cast<std::uint32_t>(kMaxLengthDifference + 1) << (8 * b);
  return table;
}
inline constexpr NoneOutsideBins kNoneOutsideBins = MakeNoneOutsideBins();

// The same tests for the four differences of two segments at once, each
// table indexed by a difference plus kMaxDifference: the bins a difference
// leaves possible (all four for a length or relative angle within its
// tolerance, none otherwise; those of the turn for a bearing), and for a
// length difference e the word with e & 0xFF in every byte. With them the
// words of kNoneOutsideBins, so that one address reaches every table.
struct OfferTables {
  std::uint32_t noneOutsideBins[1u << kRotationBins];
  std::uint32_t lengthWord[2 * kMaxDifference + 1];
  std::uint8_t lengthBins[2 * kMaxDifference + 1];
  std::uint8_t angleBins[2 * kMaxDifference + 1];
  std::uint8_t turnBins[2 * kMaxDifference + 1];
};

constexpr OfferTables MakeOfferTables() {
  OfferTables tables{};
  for (unsigned bins = 0; bins < (1u << kRotationBins); ++bins)
    tables.noneOutsideBins[bins] = kNoneOutsideBins.word[bins];
  constexpr unsigned kAllBins = (1u << kRotationBins) - 1;
  for (int d = -kMaxDifference; d <= kMaxDifference; ++d) {
    const int at = d + kMaxDifference;
    const int e = d < 0 ? -d : d;
    tables.lengthWord[at] = static_cast<std::uint32_t>(e & 0xFF) * 0x01010101u;
    tables.lengthBins[at] = e <= kMaxLengthDifference ? kAllBins : 0;
    tables.angleBins[at] = kTurns.withinSupportAngle[at] ? kAllBins : 0;
    tables.turnBins[at] = kTurns.supportBins[at];
  }
  return tables;
}
inline constexpr OfferTables kOfferTables = MakeOfferTables();

#if defined(__SSE2__)
// The weights of two bins at once, by their best length differences
// (0..kNone) packed into one byte, the first bin's in the low four bits: a
// minutia's weights are added to the scores of bins 0 and 1 and of bins 2
// and 3 in two vector additions, each lane exactly the addition of its bin.
struct TwoBinWeights {
  alignas(16) double weight[256][2];
};
constexpr TwoBinWeights MakeTwoBinWeights() {
  TwoBinWeights table{};
  for (int packed = 0; packed < 256; ++packed) {
    const int first = packed & 0xF, second = packed >> 4;
    table.weight[packed][0] = first <= kNone ? kSupportWeightOrNone[first] : 0.0;
    table.weight[packed][1] = second <= kNone ? kSupportWeightOrNone[second] : 0.0;
  }
  return table;
}
inline constexpr TwoBinWeights kTwoBinWeights = MakeTwoBinWeights();
#endif

}  // namespace ridgekit::support
