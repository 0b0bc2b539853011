#include "match/pair_support.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/align_minutiae.h"

namespace ridgekit {

namespace {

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
constexpr TurnRange kTurnRanges[] = {
    {-30, -16, Bin(-15)},
    {-15, -1, Bin(-15) | Bin(0)},
    {0, 14, Bin(0) | Bin(15)},
    {15, 29, Bin(15) | Bin(30)},
    {30, 30, Bin(30)},
};

constexpr int kMaxSupportTurn = 30;

struct BinsByTurn {
  unsigned bins[2 * kMaxSupportTurn + 1];
};
constexpr BinsByTurn MakeBinsByTurn() {
  BinsByTurn table{};
  for (const TurnRange& range : kTurnRanges)
    for (int r = range.from; r <= range.to; ++r) table.bins[r + kMaxSupportTurn] = range.bins;
  return table;
}
constexpr BinsByTurn kBinsByTurn = MakeBinsByTurn();

// Weight of a supporting neighbour by the length difference of its segments.
constexpr int kMaxLengthDifference = 10;
constexpr double kSupportWeight[kMaxLengthDifference + 1] = {1.0,  0.71, 0.55, 0.45, 0.38, 0.33,
                                                             0.29, 0.26, 0.23, 0.21, 0.2};

constexpr int kMaxSupportRelAngle = 30;
constexpr int kMinSupporters = 3;

constexpr int kCandidateReach = 64;
constexpr int kCandidateTurn = 50;

constexpr int kPruneLengthDifference = 16;
constexpr int kPruneTurn = 50;

// Differences of two angles in -179..180.
constexpr int kMaxDifference = 359;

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
constexpr TurnTables kTurns = MakeTurnTables();

}  // namespace

unsigned RotationBinsOf(int r) {
  if (r < -kMaxSupportTurn || r > kMaxSupportTurn) return 0;
  return kBinsByTurn.bins[r + kMaxSupportTurn];
}

bool WithinSupportAngle(int difference) {
  return kTurns.withinSupportAngle[difference + kMaxDifference];
}

unsigned SupportBinsOfTurn(int difference) { return kTurns.supportBins[difference + kMaxDifference]; }

namespace {

// The candidate test runs over blocks of B minutiae at once, a flag byte each,
// in a loop the compiler turns into vector code; each block's flags are then
// packed into the row's bits. B's last block is filled with minutiae that
// are nobody's candidate.
constexpr int kBlock = 16;
constexpr int kBlockedCapacity = (kAlignCapacity + kBlock - 1) / kBlock * kBlock;
constexpr std::int16_t kNowhere = -30000;

#if !defined(__SSE2__)
// Eight 0/1 bytes (first byte lowest) to eight bits (first byte in bit 0).
static_assert(std::endian::native == std::endian::little, "the first byte must load lowest");
std::uint64_t PackFlags(const std::uint8_t* flags) {
  std::uint64_t word;
  std::memcpy(&word, flags, sizeof word);
  return (word * 0x0102040810204080ull) >> 56;
}

#endif

}  // namespace

void BuildCandidateMatrix(int countA, const std::int16_t* xA, const std::int16_t* yA,
                          const std::int16_t* degreesA, int countB, const std::int16_t* xB,
                          const std::int16_t* yB, const std::int16_t* degreesB,
                          CandidateMatrix* candidates) {
  const int blocks = (countB + kBlock - 1) / kBlock;
  std::int16_t x[kBlockedCapacity], y[kBlockedCapacity], degrees[kBlockedCapacity];
  for (int j = 0; j < blocks * kBlock; ++j) {
    x[j] = j < countB ? xB[j] : kNowhere;
    y[j] = j < countB ? yB[j] : kNowhere;
    degrees[j] = j < countB ? degreesB[j] : 0;
  }
#if defined(__SSE2__)
  // Eight minutiae of B a vector, in 16-bit lanes (every value and
  // difference fits: positions 1..222 or kNowhere, degrees -179..180); a
  // block of 16 is packed into 16 flag bits at once.
  const __m128i reach = _mm_set1_epi16(kCandidateReach);
  const __m128i turn = _mm_set1_epi16(kCandidateTurn);
  const __m128i fullTurn = _mm_set1_epi16(360);
  const __m128i zero = _mm_setzero_si128();
  const auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  for (int i = 0; i < countA; ++i) {
    const __m128i xa = _mm_set1_epi16(xA[i]);
    const __m128i ya = _mm_set1_epi16(yA[i]);
    const __m128i da = _mm_set1_epi16(degreesA[i]);
    std::uint64_t row = 0;
    for (int block = 0; block < blocks; ++block) {
      __m128i refused[2];
      for (int half = 0; half < 2; ++half) {
        const int first = block * kBlock + 8 * half;
        const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + first));
        const __m128i yb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + first));
        const __m128i db = _mm_loadu_si128(reinterpret_cast<const __m128i*>(degrees + first));
        const __m128i dd = absolute(_mm_sub_epi16(db, da));
        // AngleDistance: the difference, or 360 minus it beyond a half turn.
        const __m128i angle = _mm_min_epi16(dd, _mm_sub_epi16(fullTurn, dd));
        refused[half] = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi16(absolute(_mm_sub_epi16(xa, xb)), reach),
                         _mm_cmpgt_epi16(absolute(_mm_sub_epi16(ya, yb)), reach)),
            _mm_cmpgt_epi16(angle, turn));
      }
      const unsigned bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_packs_epi16(refused[0], refused[1])));
      row |= static_cast<std::uint64_t>(~bits & 0xFFFFu) << (block * kBlock);
    }
    candidates->row[i] = row;
  }
#else
  for (int i = 0; i < countA; ++i) {
    std::uint64_t row = 0;
    for (int block = 0; block < blocks; ++block) {
      const int first = block * kBlock;
      std::uint8_t flags[kBlock];
      for (int k = 0; k < kBlock; ++k) {
        const int j = first + k;
        flags[k] = (AngleDistance(degreesA[i], degrees[j]) <= kCandidateTurn) &
                   (std::abs(xA[i] - x[j]) <= kCandidateReach) &
                   (std::abs(yA[i] - y[j]) <= kCandidateReach);
      }
      for (int k = 0; k < kBlock; k += 8) row |= PackFlags(flags + k) << (first + k);
    }
    candidates->row[i] = row;
  }
#endif
}

int CountMatchedRows(const CandidateMatrix& candidates, int countA) {
  int matched = 0;
  for (int i = 0; i < countA; ++i) matched += candidates.row[i] != 0;
  return matched;
}

namespace {

// Lengths by class, up to the first length of the last class.
constexpr int kLastClassLength = kLengthClassWidth * (kLengthClasses - 1);
struct LengthClasses {
  std::uint8_t of[kLastClassLength];
};
constexpr LengthClasses MakeLengthClasses() {
  LengthClasses classes{};
  for (int length = 0; length < kLastClassLength; ++length)
    classes.of[length] = static_cast<std::uint8_t>(length / kLengthClassWidth);
  return classes;
}
constexpr LengthClasses kLengthClass = MakeLengthClasses();
int LengthClass(int length) {
  return length < kLastClassLength ? kLengthClass.of[length] : kLengthClasses - 1;
}

// Angles -179..180 by class; indexed by angle + 179.
struct AngleClasses {
  std::uint8_t of[360];
};
constexpr AngleClasses MakeAngleClasses() {
  AngleClasses classes{};
  for (int a = 0; a < 360; ++a) classes.of[a] = static_cast<std::uint8_t>(a / kAngleClassWidth);
  return classes;
}
constexpr AngleClasses kAngleClass = MakeAngleClasses();
int AngleClass(int angle) { return kAngleClass.of[angle + 179]; }

static_assert(kLengthClassWidth * kClassReach >= kMaxLengthDifference,
              "a length class and its neighbours must cover the length tolerance");
static_assert(kAngleClassWidth * kClassReach >= kMaxSupportRelAngle &&
                  kAngleClassWidth * kClassReach >= kMaxSupportTurn &&
                  kAngleClassWidth * kAngleClasses == 360,
              "an angle class and its neighbours must cover the angle tolerances");
static_assert(kLengthClassWidth * (kLengthClasses - 1) > 313,
              "the last length class starts beyond the longest segment of the window");

}  // namespace

void ClassifySegments(int count, const SegmentTable& segments, SegmentClasses* classes) {
  ClassifySegmentRows(count, segments, &classes->cell[0][0], kAlignCapacity);
}

void ClassifySegmentRows(int count, SegmentRows segments, SegmentClass* classes, int stride) {
  for (int a = 0; a < count; ++a) {
    const SegmentEntry* from = segments.Row(a);
    SegmentClass* row = classes + a * stride;
    for (int b = 0; b < count; ++b) {
      row[b] = {static_cast<std::uint8_t>(LengthClass(from[b].length)),
                static_cast<std::uint8_t>(AngleClass(from[b].bearing)),
                static_cast<std::uint8_t>(AngleClass(from[b].relFrom)),
                static_cast<std::uint8_t>(AngleClass(from[b].relTo))};
    }
    row[a].length = kNoSegmentClass;
  }
}

void IndexNeighbours(int count, const SegmentTable& segments, NeighbourIndex* index) {
  IndexNeighbourRows(count, segments, &index->row[0][0]);
}

namespace {

// Class c is filed at c + kClassReach, with kClassReach spare classes at
// each end. Near class k: classes k - kClassReach .. k + kClassReach.
// The five terms are written out: at -O2 a loop over them stays a loop, and
// this runs for every class of every row of every set FP_CodeMatch is given.
static_assert(kClassReach == 2, "JoinNeighbours joins five classes");
template <int Classes>
void JoinNeighbours(const NeighbourMask (&byClass)[Classes + 2 * kClassReach],
                    NeighbourMask* near) {
#if defined(__SSE2__)
  // Four classes a vector.
  static_assert(Classes % 4 == 0 && sizeof(NeighbourMask) == 4, "four masks a vector");
  const auto at = [&byClass](int k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(byClass + k));
  };
  for (int k = 0; k < Classes; k += 4) {
    const __m128i joined = _mm_or_si128(_mm_or_si128(_mm_or_si128(at(k), at(k + 1)),
                                                     _mm_or_si128(at(k + 2), at(k + 3))),
                                        at(k + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(near + k), joined);
  }
#else
  for (int k = 0; k < Classes; ++k)
    near[k] = byClass[k] | byClass[k + 1] | byClass[k + 2] | byClass[k + 3] | byClass[k + 4];
#endif
}

// Angle classes wrap around: the spare classes at each end are copies of
// the other end.
void NearAngles(NeighbourMask (&byClass)[kAngleClasses + 2 * kClassReach], NeighbourMask* near) {
  for (int r = 0; r < kClassReach; ++r) {
    byClass[r] = byClass[kAngleClasses + r];
    byClass[kAngleClasses + kClassReach + r] = byClass[kClassReach + r];
  }
  JoinNeighbours<kAngleClasses>(byClass, near);
}

}  // namespace

void IndexNeighbourRows(int count, SegmentRows segments, NeighbourMask* rows) {
  IndexNeighbourRowsAmong(count, segments, ~std::uint64_t{0}, rows);
}

void IndexNeighbourRowsAmong(int count, SegmentRows segments, std::uint64_t members,
                             NeighbourMask* index) {
  if (count > kNeighbourMaskBits) count = kNeighbourMaskBits;
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  for (std::uint64_t rows = members; rows != 0; rows &= rows - 1) {
    const int q = __builtin_ctzll(rows);
    // Each minutia filed under its own classes first, with a spare class at
    // each end (empty for lengths).
    NeighbourMask byLength[kLengthClasses + 2 * kClassReach] = {};
    NeighbourMask byBearing[kAngleClasses + 2 * kClassReach] = {};
    NeighbourMask byRelFrom[kAngleClasses + 2 * kClassReach] = {};
    NeighbourMask byRelTo[kAngleClasses + 2 * kClassReach] = {};
    const SegmentEntry* from = segments.Row(q);
    for (std::uint64_t others = members & ~(std::uint64_t{1} << q); others != 0;
         others &= others - 1) {
      const int j = __builtin_ctzll(others);
      const NeighbourMask bit = NeighbourMask{1} << j;
      byLength[LengthClass(from[j].length) + kClassReach] |= bit;
      byBearing[AngleClass(from[j].bearing) + kClassReach] |= bit;
      byRelFrom[AngleClass(from[j].relFrom) + kClassReach] |= bit;
      byRelTo[AngleClass(from[j].relTo) + kClassReach] |= bit;
    }
    NeighbourMask* row = index + q * kNeighbourRow;
    JoinNeighbours<kLengthClasses>(byLength, row);
    row[kNoSegmentClass] = 0;
    NearAngles(byBearing, row + kNearBearingAt);
    NearAngles(byRelFrom, row + kNearRelFromAt);
    NearAngles(byRelTo, row + kNearRelToAt);
  }
}

// A weight for every best length difference, none (kMaxLengthDifference + 1)
// included: adding 0.0 leaves a non-negative score exactly as it was.
constexpr double kSupportWeightOrNone[kMaxLengthDifference + 2] = {
    kSupportWeight[0], kSupportWeight[1], kSupportWeight[2], kSupportWeight[3],
    kSupportWeight[4], kSupportWeight[5], kSupportWeight[6], kSupportWeight[7],
    kSupportWeight[8], kSupportWeight[9], kSupportWeight[10], 0.0};

void ScorePairSupport(int p, int q, const SupportInputs& sets, CandidateMatrix* candidates,
                      SupportTable* support) {
  const std::uint64_t allRows =
      sets.countA >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << sets.countA) - 1;
  ScorePairSupport(p, q, sets, allRows, candidates, support);
}

namespace {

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
constexpr NoneOutsideBins kNoneOutsideBins = MakeNoneOutsideBins();

// What a row's pass reads about the A minutiae i (i != p) for every pair
// (p, q) of the row: which minutiae have candidates, their candidate rows,
// and the classes and segments (p, i). Scoring a pair of row p removes
// nothing but that pair, so the other rows stand as they are for every pair
// of the row: which to visit is found once for all of them.
struct RowOfA {
  int count;
  // The minutiae and their candidate rows, count of them, then empty
  // entries (minutia 0 without candidates) up to a multiple of four.
  std::uint8_t minutia[kAlignCapacity + 3];
  NeighbourMask candidates[kAlignCapacity + 3];
  const SegmentClass* classes;
  const SegmentEntry* segment;
};

// The A minutiae of the rows in activeRows, in order, but p and those
// without candidates (they have no neighbours). Minutia p itself is in no
// length class and so near nothing. The index names B minutiae in
// NeighbourMask bits, so a candidate row is read in that many bits (every
// mask it is ANDed with has no others).
void ReadRow(int p, const SupportInputs& sets, std::uint64_t activeRows,
             const CandidateMatrix& candidates, RowOfA* row) {
  row->classes = sets.classesA.Row(p);
  row->segment = sets.segmentsA.Row(p);
  int count = 0;
  for (std::uint64_t rows = activeRows & ~(std::uint64_t{1} << p); rows != 0; rows &= rows - 1) {
    const int i = __builtin_ctzll(rows);
    const auto candidatesOfI = static_cast<NeighbourMask>(candidates.row[i]);
    row->minutia[count] = static_cast<std::uint8_t>(i);
    row->candidates[count] = candidatesOfI;
    count += candidatesOfI != 0;
  }
  row->count = count;
  for (int k = count; k < count + 3; ++k) {
    row->minutia[k] = 0;
    row->candidates[k] = 0;
  }
}

// What the pass knows about pair (p, q) before its neighbours are tested:
// near[k], the B minutiae near the row's k-th A minutia in all four
// measures that are candidates for it, and (bit k) the ones that have any.
struct NearPair {
  NeighbourMask near[kAlignCapacity + 3];
  std::uint64_t withNeighbours;
};

// Held in a register as it is: without this the compiler adds q's row offset
// to every index in the loop instead of once to the row's address.
template <typename T>
inline const T* Opaque(const T* pointer) {
  asm("" : "+r"(pointer));
  return pointer;
}

// A value the compiler keeps in a general register: four masks gathered
// into a vector from four places cost more than they save.
inline NeighbourMask InRegister(NeighbourMask value) {
  asm("" : "+r"(value));
  return value;
}

// Without a branch: most A minutiae find no neighbour, and which do is
// unpredictable. Row q of B's index never holds q itself (a minutia is not
// its own neighbour), so the masks leave q out without a test.
void FindNear(const RowOfA& row, const NeighbourRows& index, int q, NearPair* pair) {
  const NeighbourMask* near = Opaque(index.Row(q));
  const std::uint8_t* minutia = row.minutia;
  const NeighbourMask* candidates = row.candidates;
  const SegmentClass* classes = row.classes;
  const auto nearOf = [&](int k) {
    const SegmentClass& c = classes[minutia[k]];
    // Unsigned sums of the row's places, which the address takes as they are.
    return candidates[k] & near[std::size_t{c.length}] &
           near[kNearBearingAt + std::size_t{c.bearing}] &
           near[kNearRelFromAt + std::size_t{c.relFrom}] & near[kNearRelToAt + std::size_t{c.relTo}];
  };
  // Four entries a step (the empty ones beyond the count find nothing): the
  // end of a loop whose length changes from row to row is mispredicted,
  // and so fewer steps cost less.
  std::uint64_t withNeighbours = 0;
  for (int k = 0; k < row.count; k += 4) {
    const NeighbourMask n0 = InRegister(nearOf(k)), n1 = InRegister(nearOf(k + 1)),
                        n2 = InRegister(nearOf(k + 2)), n3 = InRegister(nearOf(k + 3));
#if defined(__SSE2__)
    // The four masks in one vector (the compiler builds one for the store
    // anyway): one store, and a bit for each that is not empty at once.
    const __m128i masks = _mm_set_epi32(static_cast<int>(n3), static_cast<int>(n2),
                                        static_cast<int>(n1), static_cast<int>(n0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pair->near + k), masks);
    const unsigned empty = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masks, _mm_setzero_si128()))));
    const unsigned found = ~empty & 0xFu;
#else
    pair->near[k] = n0;
    pair->near[k + 1] = n1;
    pair->near[k + 2] = n2;
    pair->near[k + 3] = n3;
    const unsigned found = unsigned{n0 != 0} | unsigned{n1 != 0} << 1 | unsigned{n2 != 0} << 2 |
                           unsigned{n3 != 0} << 3;
#endif
    withNeighbours |= std::uint64_t{found} << k;
  }
  pair->withNeighbours = withNeighbours;
}

constexpr int kNone = kMaxLengthDifference + 1;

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
constexpr TwoBinWeights kTwoBinWeights = MakeTwoBinWeights();
#endif

// The rest of the support of (p, q) from its masks.
void ScoreFromNear(int p, int q, const SupportInputs& sets, const RowOfA& row,
                   const NearPair& pair, CandidateMatrix* candidates, SupportTable* support) {
  double* score = support->score[p][q];
  for (int b = 0; b < kRotationBins; ++b) score[b] = 0.0;

  // A pair needs 3 supporters in one bin, each from a minutia of its own: with
  // fewer than 3 minutiae that have neighbours it is out at once. (Its
  // scores are read by nothing once it is removed.)
  std::uint64_t withNeighbours = pair.withNeighbours;
  std::uint64_t third = withNeighbours & (withNeighbours - 1);
  third &= third - 1;
  if (third == 0) {
    candidates->Remove(p, q);
    return;
  }

  const std::uint8_t* within = kTurns.withinSupportAngle + kMaxDifference;
  const std::uint8_t* binsByTurn = kTurns.supportBins + kMaxDifference;
  const SegmentEntry* fromQ = Opaque(sets.segmentsB.Row(q));
#if defined(__SSE2__)
  // The best length difference of each bin, one byte a bin (bins 0..3 in
  // bytes 0..3), kept with an unsigned byte minimum: a neighbour offers its
  // difference to its bins and none (kNone) to the others. The scores are
  // summed in two vectors (bins 0 and 1, bins 2 and 3); the supporters of a
  // bin are the minutiae with neighbours less those that leave it at none,
  // counted a byte a bin.
  const __m128i noneInEveryBin = _mm_set1_epi8(kNone);
  __m128d scoreOfFirstBins = _mm_setzero_pd(), scoreOfLastBins = _mm_setzero_pd();
  __m128i leftAtNone = _mm_setzero_si128();
  int supporting = 0;
#else
  int supporters[kRotationBins] = {};
#endif
  // Those minutiae in order, as the definition visits them.
  for (; withNeighbours != 0; withNeighbours &= withNeighbours - 1) {
    const int k = __builtin_ctzll(withNeighbours);
    const SegmentEntry& sa = row.segment[row.minutia[k]];
#if defined(__SSE2__)
    __m128i bestOfBins = noneInEveryBin;
#else
    int best[kRotationBins] = {kNone, kNone, kNone, kNone};
#endif
    for (NeighbourMask neighbours = pair.near[k]; neighbours != 0; neighbours &= neighbours - 1) {
      const SegmentEntry& sb = fromQ[__builtin_ctz(neighbours)];
      // The tests are combined without branching: which one fails is
      // unpredictable, while a neighbour passing them all is rare.
      const int e = std::abs(sa.length - sb.length);
      const unsigned passes = (e <= kMaxLengthDifference) & within[sb.relFrom - sa.relFrom] &
                              within[sb.relTo - sa.relTo];
      const unsigned bins = binsByTurn[sb.bearing - sa.bearing] & (0u - passes);
#if defined(__SSE2__)
      // e is at most 359 here; only a passing neighbour (e <= 10) reaches a
      // bin, and the others offer none everywhere.
      const std::uint32_t offer = (static_cast<std::uint32_t>(e & 0xFF) * 0x01010101u) |
                                  kNoneOutsideBins.word[bins];
      bestOfBins = _mm_min_epu8(bestOfBins, _mm_cvtsi32_si128(static_cast<int>(offer)));
#else
      for (int b = 0; b < kRotationBins; ++b) {
        const int candidate = (bins >> b) & 1u ? e : kNone;
        best[b] = candidate < best[b] ? candidate : best[b];
      }
#endif
    }
#if defined(__SSE2__)
    // Without a branch on whether the minutia supports any bin: about half
    // do, unpredictably. A bin at none adds 0.0, which leaves a non-negative
    // score as it is.
    const std::uint32_t packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bestOfBins));
    ++supporting;
    leftAtNone = _mm_sub_epi8(leftAtNone, _mm_cmpeq_epi8(bestOfBins, noneInEveryBin));
    // Every byte is at most kNone: two bins' differences in one byte each.
    const std::uint32_t twoBins = packed | (packed >> 4);
    scoreOfFirstBins =
        _mm_add_pd(scoreOfFirstBins, _mm_load_pd(kTwoBinWeights.weight[twoBins & 0xFF]));
    scoreOfLastBins =
        _mm_add_pd(scoreOfLastBins, _mm_load_pd(kTwoBinWeights.weight[(twoBins >> 16) & 0xFF]));
#else
    for (int b = 0; b < kRotationBins; ++b) {
      supporters[b] += best[b] != kNone;
      score[b] += kSupportWeightOrNone[best[b]];
    }
#endif
  }

#if defined(__SSE2__)
  _mm_storeu_pd(score, scoreOfFirstBins);
  _mm_storeu_pd(score + 2, scoreOfLastBins);
  const __m128i supporters = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(supporting)), leftAtNone);
  const unsigned enough = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpgt_epi8(supporters, _mm_set1_epi8(kMinSupporters - 1))));
  if (enough & ((1u << kRotationBins) - 1)) return;
#else
  for (int b = 0; b < kRotationBins; ++b)
    if (supporters[b] >= kMinSupporters) return;
#endif
  candidates->Remove(p, q);
}

}  // namespace

void ScorePairSupport(int p, int q, const SupportInputs& sets, std::uint64_t activeRows,
                      CandidateMatrix* candidates, SupportTable* support) {
  RowOfA row;
  ReadRow(p, sets, activeRows, *candidates, &row);
  NearPair pair;
  FindNear(row, sets.neighboursB, q, &pair);
  ScoreFromNear(p, q, sets, row, pair, candidates, support);
}

void ScoreRowSupport(int p, const SupportInputs& sets, std::uint64_t activeRows,
                     CandidateMatrix* candidates, SupportTable* support) {
  const std::uint64_t pairs = candidates->row[p];
  if (pairs == 0) return;
  RowOfA row;
  ReadRow(p, sets, activeRows, *candidates, &row);
  NearPair pair;
  for (std::uint64_t open = pairs; open != 0; open &= open - 1) {
    const int q = __builtin_ctzll(open);
    FindNear(row, sets.neighboursB, q, &pair);
    ScoreFromNear(p, q, sets, row, pair, candidates, support);
  }
}

void PrunePairs(int p, int q, int rho, int countA, SegmentRows segmentsA, SegmentRows segmentsB,
                CandidateMatrix* candidates) {
  const SegmentEntry* fromP = segmentsA.Row(p);
  const SegmentEntry* fromQ = segmentsB.Row(q);
  const std::uint64_t notQ = ~(std::uint64_t{1} << q);
  for (int i = 0; i < countA; ++i) {
    if (i == p) continue;
    const SegmentEntry& sa = fromP[i];
    std::uint64_t kept = candidates->row[i];
    // Without branches: which test fails is unpredictable.
    for (std::uint64_t pairs = kept & notQ; pairs != 0; pairs &= pairs - 1) {
      const int j = __builtin_ctzll(pairs);
      const SegmentEntry& sb = fromQ[j];
      const int r = WrapAngle(sb.bearing - sa.bearing);
      const bool follows = (std::abs(sa.length - sb.length) <= kPruneLengthDifference) &
                           (AngleDistance(sa.relFrom, sb.relFrom) <= kPruneTurn) &
                           (AngleDistance(sa.relTo, sb.relTo) <= kPruneTurn) &
                           (std::abs(r) <= kPruneTurn) & (std::abs(rho - r) <= kPruneTurn);
      kept &= ~(std::uint64_t{!follows} << j);
    }
    candidates->row[i] = kept;
  }
}

}  // namespace ridgekit
