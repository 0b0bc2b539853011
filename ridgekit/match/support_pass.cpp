#include "match/support_pass.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/support_rules.h"

namespace ridgekit {

namespace {

using support::kMaxDifference;
using support::kMaxLengthDifference;
using support::kMinSupporters;
using support::kNone;
using support::kNoneOutsideBins;
using support::kTurns;

static_assert(kRotationBins == 4, "a byte a bin in one 32-bit word");
static_assert(kPassMinutiae <= kNeighbourMaskBits && kPassMinutiae < 32,
              "a set's minutiae in one mask, a pair in 16 bits");

constexpr std::uint32_t kEveryByte = 0x01010101u;
constexpr std::uint32_t kNoneInEveryBin = kNone * kEveryByte;
constexpr std::uint32_t kTopBits = 0x80808080u;

// Held in a register as it is: without this the compiler adds a row offset
// to every index in a loop instead of once to the row's address.
template <typename T>
inline const T* Opaque(const T* pointer) {
  asm("" : "+r"(pointer));
  return pointer;
}

// The smaller of each byte.
inline std::uint32_t BytewiseMin(std::uint32_t a, std::uint32_t b) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_min_epu8(
      _mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
#else
  std::uint32_t least = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t x = (a >> shift) & 0xFFu, y = (b >> shift) & 0xFFu;
    least |= (x < y ? x : y) << shift;
  }
  return least;
#endif
}

// A pair's support so far: the score of each bin and its supporters (a byte
// a bin).
struct Tally {
#if defined(__SSE2__)
  __m128d firstBins;  // bins 0 and 1
  __m128d lastBins;   // bins 2 and 3
#else
  double score[kRotationBins];
#endif
  std::uint32_t supporters;
};

inline Tally LoadTally(const double* score, std::uint32_t supporters) {
#if defined(__SSE2__)
  return {_mm_loadu_pd(score), _mm_loadu_pd(score + 2), supporters};
#else
  return {{score[0], score[1], score[2], score[3]}, supporters};
#endif
}

inline void StoreScore(const Tally& tally, double* score) {
#if defined(__SSE2__)
  _mm_storeu_pd(score, tally.firstBins);
  _mm_storeu_pd(score + 2, tally.lastBins);
#else
  for (int b = 0; b < kRotationBins; ++b) score[b] = tally.score[b];
#endif
}

// Adds the support of one row of A: best holds, a byte a bin, the best
// length difference among its neighbours (kNone for none, which adds 0.0 and
// leaves a non-negative score exactly as it was). Rows are added in order,
// so that each bin's score is the same sum in the same order however the
// support reached it.
inline void AddRow(Tally* tally, std::uint32_t best) {
#if defined(__SSE2__)
  // Two bins' differences (0..kNone) in one byte each.
  const std::uint32_t twoBins = best | (best >> 4);
  tally->firstBins =
      _mm_add_pd(tally->firstBins, _mm_load_pd(support::kTwoBinWeights.weight[twoBins & 0xFF]));
  tally->lastBins = _mm_add_pd(
      tally->lastBins, _mm_load_pd(support::kTwoBinWeights.weight[(twoBins >> 16) & 0xFF]));
#else
  for (int b = 0; b < kRotationBins; ++b)
    tally->score[b] += support::kSupportWeightOrNone[(best >> (8 * b)) & 0xFFu];
#endif
  // A byte of kNone, the largest a byte holds here, reaches its top bit.
  const std::uint32_t atNone = ((best + (0x80u - kNone) * kEveryByte) & kTopBits) >> 7;
  tally->supporters += kEveryByte - atNone;
}

// Whether some bin has enough supporters (each byte below 128).
inline bool Supported(std::uint32_t supporters) {
  return ((supporters + (0x80u - kMinSupporters) * kEveryByte) & kTopBits) != 0;
}

// The number of bits set, but 3 for any more: what the test for enough
// supporters needs (without a library call for a population count).
inline std::uint32_t UpToThree(std::uint64_t bits) {
  std::uint32_t count = bits != 0;
  bits &= bits - 1;
  count += bits != 0;
  bits &= bits - 1;
  return count + (bits != 0);
}

// A value the compiler keeps in a general register: four masks gathered
// into a vector from four places cost more than they save.
inline NeighbourMask InRegister(NeighbourMask value) {
  asm("" : "+r"(value));
  return value;
}

// What neighbour segment sb (of B) offers segment sa (of A): its length
// difference in the bins its turn counts for and kNone or more in the
// others (bins is 0 when it supports none). The tests are combined without
// branching: which one fails is unpredictable, while passing them all is
// rare.
inline std::uint32_t Offer(const SegmentEntry& sa, const SegmentEntry& sb, unsigned* bins) {
  const std::uint8_t* within = kTurns.withinSupportAngle + kMaxDifference;
  const std::uint8_t* binsByTurn = kTurns.supportBins + kMaxDifference;
  const int e = std::abs(sa.length - sb.length);
  const unsigned passes = (e <= kMaxLengthDifference) & within[sb.relFrom - sa.relFrom] &
                          within[sb.relTo - sa.relTo];
  *bins = binsByTurn[sb.bearing - sa.bearing] & (0u - passes);
  // e is at most 359 here; only a passing neighbour (e <= 10) reaches a bin.
  return (static_cast<std::uint32_t>(e & 0xFF) * kEveryByte) | kNoneOutsideBins.word[*bins];
}

// Through B's index, for pair (p, q): for each of count later rows of A
// (the m-th with candidates rowCandidates[m], its minutia's segment from p
// of classes[m]), its candidates whose segment from q is near that segment
// in all four classes (near is q's row of the index), written to found[m];
// returns the rows with any (bit m). Four rows a step without a branch: most
// rows find none, and which do is unpredictable; the entries beyond count
// must be empty (they find nothing). The classes come side by side, not
// through the rows' minutiae: one load less before each lookup.
__attribute__((noinline)) std::uint64_t NearRows(const NeighbourMask* rowCandidates, int count,
                                                 const SegmentClass* classes,
                                                 const NeighbourMask* nearOfQ,
                                                 NeighbourMask* found) {
  const NeighbourMask* near = Opaque(nearOfQ);
  const auto nearOf = [&](int m) {
    const SegmentClass& c = classes[m];
    // Unsigned sums of the row's places, which the address takes as they are.
    return rowCandidates[m] & near[std::size_t{c.length}] &
           near[kNearBearingAt + std::size_t{c.bearing}] &
           near[kNearRelFromAt + std::size_t{c.relFrom}] & near[kNearRelToAt + std::size_t{c.relTo}];
  };
  std::uint64_t withNear = 0;
  for (int m = 0; m < count; m += 4) {
    const NeighbourMask n0 = InRegister(nearOf(m)), n1 = InRegister(nearOf(m + 1)),
                        n2 = InRegister(nearOf(m + 2)), n3 = InRegister(nearOf(m + 3));
#if defined(__SSE2__)
    // The four masks in one vector: one store, and a bit for each that is
    // not empty at once.
    const __m128i masks = _mm_set_epi32(static_cast<int>(n3), static_cast<int>(n2),
                                        static_cast<int>(n1), static_cast<int>(n0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(found + m), masks);
    const unsigned empty = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masks, _mm_setzero_si128()))));
    const unsigned any = ~empty & 0xFu;
#else
    found[m] = n0;
    found[m + 1] = n1;
    found[m + 2] = n2;
    found[m + 3] = n3;
    const unsigned any = unsigned{n0 != 0} | unsigned{n1 != 0} << 1 | unsigned{n2 != 0} << 2 |
                         unsigned{n3 != 0} << 3;
#endif
    withNear |= std::uint64_t{any} << m;
  }
  return withNear;
}

// NearRows for two pairs of one row, (p, q) and (p, r) (near rows nearOfQ
// and nearOfR), at once: the classes of each later row are read once for
// both. Writes what each finds to foundQ and foundR and the rows with any to
// withNear[0] and withNear[1]. Kept apart from NearRows rather than one
// template for both: GCC then keeps fewer masks in registers (460
// instructions a comparison more), and a single pair through this one reads
// its masks twice.
__attribute__((noinline)) void NearRowsOfTwo(const NeighbourMask* rowCandidates, int count,
                                             const SegmentClass* classes,
                                             const NeighbourMask* nearOfQ,
                                             const NeighbourMask* nearOfR, NeighbourMask* foundQ,
                                             NeighbourMask* foundR, std::uint64_t* withNear) {
  const NeighbourMask* nq = Opaque(nearOfQ);
  const NeighbourMask* nr = Opaque(nearOfR);
  std::uint64_t withNearQ = 0, withNearR = 0;
  for (int m = 0; m < count; m += 4) {
    NeighbourMask q[4], r[4];
    // Unrolled at -O2 too, so that the masks stay in registers.
#pragma GCC unroll 4
    for (int s = 0; s < 4; ++s) {
      const SegmentClass& c = classes[m + s];
      const std::size_t length = c.length, bearing = kNearBearingAt + std::size_t{c.bearing},
                        relFrom = kNearRelFromAt + std::size_t{c.relFrom},
                        relTo = kNearRelToAt + std::size_t{c.relTo};
      const NeighbourMask candidates = rowCandidates[m + s];
      q[s] = InRegister(candidates & nq[length] & nq[bearing] & nq[relFrom] & nq[relTo]);
      r[s] = InRegister(candidates & nr[length] & nr[bearing] & nr[relFrom] & nr[relTo]);
    }
#if defined(__SSE2__)
    const __m128i masksQ = _mm_set_epi32(static_cast<int>(q[3]), static_cast<int>(q[2]),
                                         static_cast<int>(q[1]), static_cast<int>(q[0]));
    const __m128i masksR = _mm_set_epi32(static_cast<int>(r[3]), static_cast<int>(r[2]),
                                         static_cast<int>(r[1]), static_cast<int>(r[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(foundQ + m), masksQ);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(foundR + m), masksR);
    const __m128i zero = _mm_setzero_si128();
    const unsigned emptyQ = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masksQ, zero))));
    const unsigned emptyR = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masksR, zero))));
    withNearQ |= std::uint64_t{~emptyQ & 0xFu} << m;
    withNearR |= std::uint64_t{~emptyR & 0xFu} << m;
#else
    for (int s = 0; s < 4; ++s) {
      foundQ[m + s] = q[s];
      foundR[m + s] = r[s];
      withNearQ |= std::uint64_t{q[s] != 0} << (m + s);
      withNearR |= std::uint64_t{r[s] != 0} << (m + s);
    }
#endif
  }
  withNear[0] = withNearQ;
  withNear[1] = withNearR;
}

// The exact tests of the neighbours NearRows found for pair (p, q) (fromP
// and fromQ the two segment rows), row by row: adds each row's support to
// tally, lists what each neighbour pair that supports a bin is offered (the
// pair as A minutia times 32 plus B minutia), and returns the list's length.
__attribute__((noinline)) int TestRows(const std::uint8_t* row, std::uint64_t withNear,
                                       const NeighbourMask* near, const SegmentEntry* fromP,
                                       const SegmentEntry* fromQSegments, Tally* tallyOfPair,
                                       std::uint16_t* foundPair, std::uint32_t* foundOffer) {
  const SegmentEntry* fromQ = Opaque(fromQSegments);
  Tally tally = *tallyOfPair;
  int found = 0;
#if defined(__SSE2__)
  // Offer's tests on the four differences of a neighbour's segments at once:
  // subtracted in 16-bit lanes (lengths and angles differ by at most 359),
  // each lane then the index of its table.
  const support::OfferTables& t = support::kOfferTables;
  const __m128i offset = _mm_set1_epi16(kMaxDifference);
  std::size_t listed = 0;
  for (; withNear != 0; withNear &= withNear - 1) {
    // Unsigned indexes, which the addresses take without widening.
    const auto m = static_cast<unsigned>(__builtin_ctzll(withNear));
    const unsigned i = row[m];
    const __m128i fromA = _mm_sub_epi16(offset, LoadSegmentLanes(fromP[i]));
    __m128i best = _mm_cvtsi32_si128(static_cast<int>(kNoneInEveryBin));
    for (NeighbourMask neighbours = near[m]; neighbours != 0; neighbours &= neighbours - 1) {
      const auto j = static_cast<unsigned>(__builtin_ctz(neighbours));
      const __m128i at = _mm_add_epi16(LoadSegmentLanes(fromQ[j]), fromA);
      const auto lengthAt = static_cast<unsigned>(_mm_extract_epi16(at, 0));
      const unsigned bins = t.turnBins[_mm_extract_epi16(at, 1)] &
                            t.angleBins[_mm_extract_epi16(at, 2)] &
                            t.angleBins[_mm_extract_epi16(at, 3)] & t.lengthBins[lengthAt];
      const std::uint32_t offer = t.lengthWord[lengthAt] | t.noneOutsideBins[bins];
      best = _mm_min_epu8(best, _mm_cvtsi32_si128(static_cast<int>(offer)));
      foundPair[listed] = ListedPair(static_cast<int>(i), static_cast<int>(j));
      foundOffer[listed] = offer;
      listed += bins != 0;
    }
    AddRow(&tally, static_cast<std::uint32_t>(_mm_cvtsi128_si32(best)));
  }
  found = static_cast<int>(listed);
#else
  for (; withNear != 0; withNear &= withNear - 1) {
    const int m = __builtin_ctzll(withNear);
    const int i = row[m];
    const SegmentEntry& sa = fromP[i];
    std::uint32_t best = kNoneInEveryBin;
    for (NeighbourMask neighbours = near[m]; neighbours != 0; neighbours &= neighbours - 1) {
      const int j = __builtin_ctz(neighbours);
      unsigned bins;
      const std::uint32_t offer = Offer(sa, fromQ[j], &bins);
      best = BytewiseMin(best, offer);
      foundPair[found] = ListedPair(i, j);
      foundOffer[found] = offer;
      found += bins != 0;
    }
    AddRow(&tally, best);
  }
#endif
  *tallyOfPair = tally;
  return found;
}

class Pass {
 public:
  Pass(const SupportSets& sets, CandidateMatrix* candidates, SupportTable* support,
       SupportPassStorage* storage)
      : sets_(sets), candidates_(*candidates), support_(*support), s_(*storage) {}

  BestStandingPair Best() const { return best_; }

  void Run() {
    Begin();
    for (int k = 0; k < rows_; ++k) {
      const int p = s_.row[k];
      GatherLaterClasses(k, p);
      ScoreRow(k, p);
    }
  }

  // The same, asking for ahead's lines a share before each row. Kept apart
  // from Run(): one loop for both, fetching nothing when nothing is queued,
  // costs a comparison without a queue about 4 % of the pass's time.
  void Run(FetchAhead* ahead) {
    Begin();
    const std::size_t share =
        rows_ == 0 ? 0 : (ahead->LinesQueued() + static_cast<std::size_t>(rows_) - 1) / rows_;
    for (int k = 0; k < rows_; ++k) {
      ahead->Fetch(share);
      const int p = s_.row[k];
      GatherLaterClasses(k, p);
      ScoreRow(k, p);
    }
  }

 private:
  // The rows of the candidates, and every pair's state.
  void Begin() {
    rows_ = 0;
    s_.standingCount = 0;
    for (int i = 0; i < sets_.countA; ++i) {
      const auto row = static_cast<NeighbourMask>(candidates_.row[i]);
      if (row == 0) continue;
      s_.row[rows_] = static_cast<std::uint8_t>(i);
      s_.rowCandidates[rows_++] = row;
      for (NeighbourMask open = row; open != 0; open &= open - 1) {
        const int j = __builtin_ctz(open);
        double* score = support_.score[i][j];
        for (int b = 0; b < kRotationBins; ++b) score[b] = 0.0;
        s_.arriving[i][j] = kNoneInEveryBin;
        s_.arrivingRow[i][j] = -1;
        s_.supporters[i][j] = 0;
      }
    }
    // Empty entries (without candidates) for the steps of four. Their
    // minutia is the last row's, whose segment classes from every other row
    // are made.
    const std::uint8_t last = rows_ == 0 ? 0 : s_.row[rows_ - 1];
    for (int k = rows_; k < rows_ + 3; ++k) {
      s_.row[k] = last;
      s_.rowCandidates[k] = 0;
    }
  }

  // The classes of the segments from p to the minutiae of the later rows,
  // side by side for the pairs of row k (p).
  void GatherLaterClasses(int k, int p) {
    const SegmentClass* classes = sets_.classesA.Row(p);
    // Four a step, into the empty rows after them too (their classes are
    // overwritten below).
    const std::uint8_t* later = s_.row + k + 1;
    for (int m = 0; m < rows_ - k - 1; m += 4) {
      s_.laterClasses[m] = classes[later[m]];
      s_.laterClasses[m + 1] = classes[later[m + 1]];
      s_.laterClasses[m + 2] = classes[later[m + 2]];
      s_.laterClasses[m + 3] = classes[later[m + 3]];
    }
    // The empty rows after them (no candidates) find nothing in any class.
    for (int m = rows_ - k - 1; m < rows_ - k + 2; ++m) s_.laterClasses[m] = SegmentClass{};
  }

  // The pairs of row k (p) in order. Two pairs that are still in after the
  // first test look up the later rows' classes together; what they do to
  // the pairs of later rows is done in order, and nothing either does
  // changes what the other reads.
  void ScoreRow(int k, int p) {
    const int later = rows_ - k - 1;
    for (NeighbourMask open = s_.rowCandidates[k]; open != 0;) {
      const int q = __builtin_ctz(open);
      open &= open - 1;
      Tally tally;
      if (!Opens(later, p, q, &tally)) continue;
      int r = -1;
      Tally tallyOfR;
      while (open != 0) {
        const int next = __builtin_ctz(open);
        open &= open - 1;
        if (Opens(later, p, next, &tallyOfR)) {
          r = next;
          break;
        }
      }
      if (r < 0) {
        const std::uint64_t withNear = NearRows(s_.rowCandidates + k + 1, later, s_.laterClasses,
                                                sets_.neighboursB.Row(q), s_.near);
        Closes(k, p, q, tally, withNear, s_.near);
        continue;
      }
      std::uint64_t withNear[2];
      NearRowsOfTwo(s_.rowCandidates + k + 1, later, s_.laterClasses, sets_.neighboursB.Row(q),
                    sets_.neighboursB.Row(r), s_.near, s_.nearOfSecond, withNear);
      Closes(k, p, q, tally, withNear[0], s_.near);
      Closes(k, p, r, tallyOfR, withNear[1], s_.nearOfSecond);
    }
  }

  // Pair (p, q), with later rows after its own: what the rows before told
  // it, the last of them folded in now, into tally; false, and the pair
  // removed, when even every later row would leave it short of supporters
  // (its scores are read by nothing once it is removed; three such rows are
  // as good as more).
  bool Opens(int later, int p, int q, Tally* tally) {
    *tally = LoadTally(support_.score[p][q], s_.supporters[p][q]);
    AddRow(tally, s_.arriving[p][q]);
    const std::uint32_t laterRows = later < 3 ? static_cast<std::uint32_t>(later) : 3u;
    if (Supported(tally->supporters + laterRows * kEveryByte)) return true;
    candidates_.Remove(p, q);
    return false;
  }

  // Pair (p, q) of row k, its later rows with a neighbour near found
  // (withNear, the neighbours in near): out when those rows too would leave
  // it short; otherwise tested, scored, and when it stands, telling.
  void Closes(int k, int p, int q, Tally tally, std::uint64_t withNear,
              const NeighbourMask* near) {
    if (!Supported(tally.supporters + UpToThree(withNear) * kEveryByte)) {
      candidates_.Remove(p, q);
      return;
    }
    const int found = TestRows(s_.row + k + 1, withNear, near, sets_.segmentsA.Row(p),
                               sets_.segmentsB.Row(q), &tally, s_.foundPair, s_.foundOffer);
    StoreScore(tally, support_.score[p][q]);
    if (!Supported(tally.supporters)) {
      candidates_.Remove(p, q);
      return;
    }
    Tell(p, found);
    Stands(p, q);
  }

  // Pair (p, q) stands, with its final scores: the pairs stand in scan
  // order, so keeping the first of the highest scores keeps the pair that a
  // scan of the standing candidates would pick. Without a branch: a better
  // score turns up unpredictably.
  void Stands(int p, int q) {
    s_.standing[s_.standingCount++] = ListedPair(p, q);
    const double* score = support_.score[p][q];
    for (int b = 0; b < kRotationBins; ++b) {
      const bool better = score[b] > best_.score;
      best_.score = better ? score[b] : best_.score;
      best_.i = better ? p : best_.i;
      best_.j = better ? q : best_.j;
      best_.bin = better ? b : best_.bin;
    }
  }

  // A pair of row p that stands tells the pairs it found what they are
  // offered. Offers from one row gather (the best of each bin) until the
  // first offer from a later row, or the pair's own turn, adds them.
  void Tell(int p, int found) {
    for (int f = 0; f < found; ++f) {
      const int i = ListedA(s_.foundPair[f]), j = ListedB(s_.foundPair[f]);
      std::uint32_t& arriving = s_.arriving[i][j];
      if (s_.arrivingRow[i][j] != p) {
        Tally tally = LoadTally(support_.score[i][j], s_.supporters[i][j]);
        AddRow(&tally, arriving);
        StoreScore(tally, support_.score[i][j]);
        s_.supporters[i][j] = tally.supporters;
        s_.arrivingRow[i][j] = static_cast<std::int8_t>(p);
        arriving = kNoneInEveryBin;
      }
      arriving = BytewiseMin(arriving, s_.foundOffer[f]);
    }
  }

  const SupportSets& sets_;
  CandidateMatrix& candidates_;
  SupportTable& support_;
  SupportPassStorage& s_;
  int rows_ = 0;
  BestStandingPair best_{0.0, 0, 0, 0};
};

}  // namespace

BestStandingPair RunSupportPass(const SupportSets& sets, CandidateMatrix* candidates,
                                SupportTable* support, SupportPassStorage* storage,
                                FetchAhead* ahead) {
  Pass pass(sets, candidates, support, storage);
  if (ahead != nullptr && ahead->LinesQueued() != 0) pass.Run(ahead);
  else pass.Run();
  return pass.Best();
}

}  // namespace ridgekit
