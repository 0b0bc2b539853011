#include "match/pair_support.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/align_minutiae.h"
#include "match/support_rules.h"

namespace ridgekit {

using support::kBinsByTurn;
using support::kMaxDifference;
using support::kMaxLengthDifference;
using support::kMaxSupportRelAngle;
using support::kMaxSupportTurn;
using support::kTurns;

namespace {

constexpr int kCandidateReach = 64;
constexpr int kCandidateTurn = 50;

constexpr int kPruneLengthDifference = 16;
constexpr int kPruneTurn = 50;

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
  const __m128i span = _mm_set1_epi16(2 * kCandidateReach);
  const __m128i turn = _mm_set1_epi16(kCandidateTurn);
  const __m128i fullTurn = _mm_set1_epi16(360);
  const __m128i zero = _mm_setzero_si128();
  const auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  for (int i = 0; i < countA; ++i) {
    // |b - a| <= reach: b - (a - reach) lies in 0..2 * reach, taken as
    // unsigned (kNowhere lies far outside); what lies beyond is left over
    // after a saturating subtraction of 2 * reach.
    const __m128i xFrom = _mm_set1_epi16(static_cast<std::int16_t>(xA[i] - kCandidateReach));
    const __m128i yFrom = _mm_set1_epi16(static_cast<std::int16_t>(yA[i] - kCandidateReach));
    const __m128i da = _mm_set1_epi16(degreesA[i]);
    std::uint64_t row = 0;
    for (int block = 0; block < blocks; ++block) {
      __m128i accepted[2];
      for (int half = 0; half < 2; ++half) {
        const int first = block * kBlock + 8 * half;
        const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + first));
        const __m128i yb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + first));
        const __m128i db = _mm_loadu_si128(reinterpret_cast<const __m128i*>(degrees + first));
        const __m128i far = _mm_or_si128(_mm_subs_epu16(_mm_sub_epi16(xb, xFrom), span),
                                         _mm_subs_epu16(_mm_sub_epi16(yb, yFrom), span));
        const __m128i dd = absolute(_mm_sub_epi16(db, da));
        // AngleDistance: the difference, or 360 minus it beyond a half turn.
        const __m128i angle = _mm_min_epi16(dd, _mm_sub_epi16(fullTurn, dd));
        accepted[half] =
            _mm_andnot_si128(_mm_cmpgt_epi16(angle, turn), _mm_cmpeq_epi16(far, zero));
      }
      const unsigned bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_packs_epi16(accepted[0], accepted[1])));
      row |= static_cast<std::uint64_t>(bits) << (block * kBlock);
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

namespace {

SegmentClass ClassOf(const SegmentEntry& segment) {
  return {static_cast<std::uint8_t>(LengthClass(segment.length)),
          static_cast<std::uint8_t>(AngleClass(segment.bearing)),
          static_cast<std::uint8_t>(AngleClass(segment.relFrom)),
          static_cast<std::uint8_t>(AngleClass(segment.relTo))};
}

#if defined(__SSE2__)
// Two segments a vector, the four measures of each in 16-bit lanes: a
// length's class is length / 5 up to the last class, an angle's (angle +
// 179) / 15, each quotient taken as the high half of a product with the
// divisor's reciprocal rounded up (exact for lengths below the last class
// and for every angle; a longer length gives at least the last class).
static_assert(kLengthClassWidth == 5 && kAngleClassWidth == 15 && kLengthClasses == 64,
              "the reciprocals below");
constexpr short kLengthReciprocal = 13108;  // ceil(65536 / 5)
constexpr short kAngleReciprocal = 4370;    // ceil(65536 / 15)
// x * r / 65536 with r * d >= 65536 is x / d plus x * (r * d - 65536) / (65536 d),
// which leaves the quotient's whole part as it is while below 1 / d.
constexpr bool DividesExactly(int reciprocal, int divisor, int largest) {
  return reciprocal * divisor >= 65536 && largest * (reciprocal * divisor - 65536) < 65536;
}
static_assert(DividesExactly(kLengthReciprocal, kLengthClassWidth, kLastClassLength),
              "lengths below the last class are divided exactly");
static_assert(DividesExactly(kAngleReciprocal, kAngleClassWidth, 359),
              "angles are divided exactly");

inline __m128i ClassesOfTwo(const SegmentEntry* two) {
  const __m128i offset = _mm_setr_epi16(0, 179, 179, 179, 0, 179, 179, 179);
  const __m128i reciprocal =
      _mm_setr_epi16(kLengthReciprocal, kAngleReciprocal, kAngleReciprocal, kAngleReciprocal,
                     kLengthReciprocal, kAngleReciprocal, kAngleReciprocal, kAngleReciprocal);
  const __m128i last = _mm_setr_epi16(kLengthClasses - 1, 255, 255, 255, kLengthClasses - 1, 255,
                                      255, 255);
  const __m128i measures = _mm_loadu_si128(reinterpret_cast<const __m128i*>(two));
  return _mm_min_epi16(_mm_mulhi_epu16(_mm_add_epi16(measures, offset), reciprocal), last);
}
#endif

}  // namespace

void ClassifySegmentRows(int count, SegmentRows segments, SegmentClass* classes, int stride) {
  ClassifySegmentRowsAmong(count, segments, ~std::uint64_t{0}, classes, stride);
}

void ClassifySegmentRowsAmong(int count, SegmentRows segments, std::uint64_t members,
                              SegmentClass* classes, int stride) {
  static_assert(sizeof(SegmentEntry) == 8 && sizeof(SegmentClass) == 4, "two classes in 8 bytes");
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  for (std::uint64_t rows = members; rows != 0; rows &= rows - 1) {
    const int a = __builtin_ctzll(rows);
    const SegmentEntry* from = segments.Row(a);
    SegmentClass* row = classes + a * stride;
    int b = 0;
#if defined(__SSE2__)
    for (; b + 4 <= count; b += 4) {
      const __m128i four = _mm_packus_epi16(ClassesOfTwo(from + b), ClassesOfTwo(from + b + 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + b), four);
    }
#endif
    for (; b < count; ++b)
      if ((members >> b) & 1u) row[b] = ClassOf(from[b]);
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
static_assert(kClassReach == 2, "the joins take five classes");
#if defined(__SSE2__)
// Four classes a vector: near k .. k + 3 from the filing of classes k .. k + 7
// (lo and hi), in registers. (Read back from memory, the spare classes that
// angles copy would be narrow stores under wide loads, which stall.)
inline __m128i JoinFive(__m128i lo, __m128i hi) {
  static_assert(sizeof(NeighbourMask) == 4, "four masks a vector");
  const __m128i one = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
  const __m128i two = _mm_or_si128(_mm_srli_si128(lo, 8), _mm_slli_si128(hi, 8));
  const __m128i three = _mm_or_si128(_mm_srli_si128(lo, 12), _mm_slli_si128(hi, 4));
  return _mm_or_si128(_mm_or_si128(_mm_or_si128(lo, one), _mm_or_si128(two, three)), hi);
}
inline __m128i FourMasks(const NeighbourMask* masks) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks));
}
inline void StoreFour(NeighbourMask* near, __m128i four) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(near), four);
}
#endif

// Lengths: the spare classes stay empty.
void NearLengths(const NeighbourMask (&byClass)[kLengthClasses + 2 * kClassReach],
                 NeighbourMask* near) {
#if defined(__SSE2__)
  static_assert(kLengthClasses % 4 == 0, "four classes a vector");
  __m128i lo = FourMasks(byClass);
  for (int k = 0; k < kLengthClasses; k += 4) {
    const __m128i hi = FourMasks(byClass + k + 4);
    StoreFour(near + k, JoinFive(lo, hi));
    lo = hi;
  }
#else
  for (int k = 0; k < kLengthClasses; ++k)
    near[k] = byClass[k] | byClass[k + 1] | byClass[k + 2] | byClass[k + 3] | byClass[k + 4];
#endif
}

// Angle classes wrap around: the spare classes at each end stand for the
// classes at the other end (filed empty, they are joined from there).
void NearAngles(NeighbourMask (&byClass)[kAngleClasses + 2 * kClassReach], NeighbourMask* near) {
#if defined(__SSE2__)
  static_assert(kAngleClasses == 24 && kClassReach == 2, "the six vectors below");
  // Filed at 2 .. 25: the first vector holds 0, 1 (empty), 2, 3 and the last
  // 24, 25, 26, 27 (the last two empty); together they are the classes
  // 24, 25, 2, 3, which both ends stand for.
  const __m128i ends = _mm_or_si128(FourMasks(byClass), FourMasks(byClass + kAngleClasses));
  const __m128i v1 = FourMasks(byClass + 4), v2 = FourMasks(byClass + 8);
  const __m128i v3 = FourMasks(byClass + 12), v4 = FourMasks(byClass + 16);
  const __m128i v5 = FourMasks(byClass + 20);
  StoreFour(near, JoinFive(ends, v1));
  StoreFour(near + 4, JoinFive(v1, v2));
  StoreFour(near + 8, JoinFive(v2, v3));
  StoreFour(near + 12, JoinFive(v3, v4));
  StoreFour(near + 16, JoinFive(v4, v5));
  StoreFour(near + 20, JoinFive(v5, ends));
#else
  for (int r = 0; r < kClassReach; ++r) {
    byClass[r] = byClass[kAngleClasses + r];
    byClass[kAngleClasses + kClassReach + r] = byClass[kClassReach + r];
  }
  for (int k = 0; k < kAngleClasses; ++k)
    near[k] = byClass[k] | byClass[k + 1] | byClass[k + 2] | byClass[k + 3] | byClass[k + 4];
#endif
}

// Zeroes a row's filing by class in whole vectors: a compiler clears small
// arrays with a string store, which costs more to start than these stores.
template <int Masks>
inline void ClearMasks(NeighbourMask (&masks)[Masks]) {
#if defined(__SSE2__)
  static_assert(Masks % 4 == 0 && sizeof(NeighbourMask) == 4, "four masks a vector");
  for (int k = 0; k < Masks; k += 4)
    _mm_store_si128(reinterpret_cast<__m128i*>(masks + k), _mm_setzero_si128());
#else
  for (int k = 0; k < Masks; ++k) masks[k] = 0;
#endif
}

// The rows of the index among members, the class of segment q-j given by
// classOf(q, j).
template <typename ClassOfSegment>
void IndexRowsAmong(int count, std::uint64_t members, NeighbourMask* index,
                    const ClassOfSegment& classOf) {
  if (count > kNeighbourMaskBits) count = kNeighbourMaskBits;
  if (count < 64) members &= (std::uint64_t{1} << count) - 1;
  for (std::uint64_t rows = members; rows != 0; rows &= rows - 1) {
    const int q = __builtin_ctzll(rows);
    // Each minutia filed under its own classes first, with a spare class at
    // each end (empty for lengths).
    alignas(16) NeighbourMask byLength[kLengthClasses + 2 * kClassReach];
    alignas(16) NeighbourMask byBearing[kAngleClasses + 2 * kClassReach];
    alignas(16) NeighbourMask byRelFrom[kAngleClasses + 2 * kClassReach];
    alignas(16) NeighbourMask byRelTo[kAngleClasses + 2 * kClassReach];
    ClearMasks(byLength);
    ClearMasks(byBearing);
    ClearMasks(byRelFrom);
    ClearMasks(byRelTo);
    for (std::uint64_t others = members & ~(std::uint64_t{1} << q); others != 0;
         others &= others - 1) {
      const int j = __builtin_ctzll(others);
      const NeighbourMask bit = NeighbourMask{1} << j;
      const SegmentClass c = classOf(q, j);
      byLength[c.length + kClassReach] |= bit;
      byBearing[c.bearing + kClassReach] |= bit;
      byRelFrom[c.relFrom + kClassReach] |= bit;
      byRelTo[c.relTo + kClassReach] |= bit;
    }
    NeighbourMask* row = index + q * kNeighbourRow;
    NearLengths(byLength, row);
    row[kNoSegmentClass] = 0;
    NearAngles(byBearing, row + kNearBearingAt);
    NearAngles(byRelFrom, row + kNearRelFromAt);
    NearAngles(byRelTo, row + kNearRelToAt);
  }
}

}  // namespace

void IndexNeighbourRows(int count, SegmentRows segments, NeighbourMask* rows) {
  IndexNeighbourRowsAmong(count, segments, ~std::uint64_t{0}, rows);
}

void IndexNeighbourRowsAmong(int count, SegmentRows segments, std::uint64_t members,
                             NeighbourMask* index) {
  IndexRowsAmong(count, members, index,
                 [&segments](int q, int j) { return ClassOf(segments.Row(q)[j]); });
}

void IndexNeighbourRowsOfClasses(int count, ClassRows classes, NeighbourMask* rows) {
  IndexNeighbourRowsOfClassesAmong(count, classes, ~std::uint64_t{0}, rows);
}

void IndexNeighbourRowsOfClassesAmong(int count, ClassRows classes, std::uint64_t members,
                                      NeighbourMask* rows) {
  IndexRowsAmong(count, members, rows, [&classes](int q, int j) { return classes.Row(q)[j]; });
}

namespace {

// The pruning's angle tests by table, indexed by a difference of two angles
// (-359..359) + 359: whether the angles are within kPruneTurn of each other,
// and for each rotation bin whether a bearing change that large, brought
// into -179..180, stays within kPruneTurn of no turn and of the bin's centre.
// With them, for a length difference, whether it is within
// kPruneLengthDifference.
struct PruneTables {
  std::uint8_t close[2 * kMaxDifference + 1];
  std::uint8_t follows[kRotationBins][2 * kMaxDifference + 1];
  std::uint8_t lengthClose[2 * kMaxDifference + 1];
};
constexpr PruneTables MakePruneTables() {
  PruneTables tables{};
  for (int d = -kMaxDifference; d <= kMaxDifference; ++d) {
    tables.close[d + kMaxDifference] = AngleDistance(0, d) <= kPruneTurn;
    tables.lengthClose[d + kMaxDifference] =
        d <= kPruneLengthDifference && -d <= kPruneLengthDifference;
    const int r = WrapAngle(d);
    for (int b = 0; b < kRotationBins; ++b) {
      const int rho = kRotationBinCentre[b];
      tables.follows[b][d + kMaxDifference] =
          (r <= kPruneTurn && r >= -kPruneTurn) & (rho - r <= kPruneTurn && r - rho <= kPruneTurn);
    }
  }
  return tables;
}
constexpr PruneTables kPrune = MakePruneTables();

}  // namespace

void PrunePairs(int p, int q, int rhoBin, int countA, SegmentRows segmentsA,
                SegmentRows segmentsB, CandidateMatrix* candidates) {
  std::uint16_t pairs[kAlignCapacity * kNeighbourMaskBits];
  int count = 0;
  for (int i = 0; i < countA; ++i)
    for (std::uint64_t row = candidates->row[i]; row != 0; row &= row - 1)
      pairs[count++] = ListedPair(i, __builtin_ctzll(row));
  PrunePairsAmong(pairs, count, p, q, rhoBin, segmentsA, segmentsB, candidates);
}

int PrunePairsAmong(std::uint16_t* pairs, int count, int p, int q, int rhoBin,
                    SegmentRows segmentsA, SegmentRows segmentsB, CandidateMatrix* candidates) {
  const SegmentEntry* fromP = segmentsA.Row(p);
  const SegmentEntry* fromQ = segmentsB.Row(q);
  // Without branches: which test fails is unpredictable. The anchor's row
  // and column are kept; their segments (the diagonals among them) are read
  // all the same.
  int kept = 0;
  const auto keep = [&](int k, int i, int j, unsigned keeps) {
    std::uint64_t& row = candidates->row[i];
    row &= ~(std::uint64_t{keeps ^ 1u} << j);
    pairs[kept] = pairs[k];
    kept += static_cast<int>((row >> j) & 1u);
  };
#if defined(__SSE2__)
  // The four differences of a pair's segments in 16-bit lanes at once
  // (lengths and angles differ by at most 359), each lane the index of its
  // table.
  const std::uint8_t* follows = kPrune.follows[rhoBin];
  const __m128i offset = _mm_set1_epi16(kMaxDifference);
  for (int k = 0; k < count; ++k) {
    const int i = ListedA(pairs[k]), j = ListedB(pairs[k]);
    const __m128i at = _mm_add_epi16(LoadSegmentLanes(fromQ[j]),
                                     _mm_sub_epi16(offset, LoadSegmentLanes(fromP[i])));
    const unsigned keeps = (i == p) | (j == q) |
                           (kPrune.lengthClose[_mm_extract_epi16(at, 0)] &
                            follows[_mm_extract_epi16(at, 1)] &
                            kPrune.close[_mm_extract_epi16(at, 2)] &
                            kPrune.close[_mm_extract_epi16(at, 3)]);
    keep(k, i, j, keeps);
  }
#else
  const std::uint8_t* close = kPrune.close + kMaxDifference;
  const std::uint8_t* follows = kPrune.follows[rhoBin] + kMaxDifference;
  for (int k = 0; k < count; ++k) {
    const int i = ListedA(pairs[k]), j = ListedB(pairs[k]);
    const SegmentEntry& sa = fromP[i];
    const SegmentEntry& sb = fromQ[j];
    const unsigned keeps = (i == p) | (j == q) |
                           ((std::abs(sa.length - sb.length) <= kPruneLengthDifference) &
                            close[sb.relFrom - sa.relFrom] & close[sb.relTo - sa.relTo] &
                            follows[sb.bearing - sa.bearing]);
    keep(k, i, j, keeps);
  }
#endif
  return kept;
}

}  // namespace ridgekit
