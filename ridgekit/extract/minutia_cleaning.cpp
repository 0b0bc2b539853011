/*
 * Repairs a thinned ridge skeleton and shortens the minutia list that goes with it. RepairSkeleton
 * drives the work: it marks the listed minutiae in the image, joins gaps, removes bridges and
 * loops, cuts short branches, and finally reduces the image to 0 and 1. The marks are the shared
 * state: a repair changes pixels and marks, and the list is then filtered by asking which entries
 * still stand on a marked pixel with one or three neighbours. RemoveBorderBlockMinutiae stands
 * apart and needs just the list and the direction field.
 */
#include "extract/minutia_cleaning.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/ridge_walks.h"
#include "extract/skeleton_picture.h"

namespace ridgekit {

namespace {

constexpr std::uint8_t kNoDirection = 255;

// JoinGap: the search window around an ending and the angle limits.
constexpr int kGapReachBefore = 12;  // offsets -12 .. 11
constexpr int kGapReachAfter = 11;
// The scan stops at the fourth partner, so one further on is not considered even if it is better
// aligned.
constexpr int kMaxGapPartners = 4;
// The two limits apply to a plain difference that is not folded at 360, so together they demand
// endings at least 60 degrees apart. Angles 350 and 10 differ by 340 and are refused, being 20
// apart; 350 and 170 differ by 180 and pass.
constexpr double kMinTurn = 60;
constexpr double kMaxTurn = 300;
constexpr double kMaxMisalignment = 60;

// RemoveBridge: a bifurcation whose branches all differ by more than this is
// taken for a bridge between two ridges; two found branches almost opposite
// are one ridge.
constexpr double kBridgeMinSpread = 40;
constexpr double kStraightThrough = 160;

// Inclusive and per axis, so the neighbourhood is a square: offsets (8, 8) are still close, (9, 0)
// is not.
constexpr int kClusterReach = 8;

// A way out of a pixel: the first pixel on it, the code of the step onto that pixel, and the
// minutia it leads to. StepNeighbours sets minutia to the first pixel as a filler until a walk
// supplies the real one.
struct Branch {
  Point first;
  int code;
  Point minutia;
};

// The set neighbours of p in step order, at most max of them, with the code of
// the step onto each.
int StepNeighbours(const SkeletonImage& image, Point p, Branch* branches, int max) {
  int count = 0;
  for (int code = kStepNW; code <= kStepSE && count < max; ++code) {
    const Offset o = StepOffset(code);
    const Point s{p.x + o.dx, p.y + o.dy};
    if (image.IsSet(s)) branches[count++] = {s, code, s};
  }
  return count;
}

// The branches of B that lead to a minutia within reach, at most three.
int BranchesToMinutiae(const SkeletonImage& image, Point b, Branch (&branches)[3]) {
  // Room for all eight neighbours, because the limit of three counts only the branches whose walk
  // finds a minutia.
  Branch neighbours[8];
  const int n = StepNeighbours(image, b, neighbours, 8);
  int recorded = 0;
  for (int k = 0; k < n && recorded < 3; ++k) {
    const FoundMinutia found = FindMinutia(image, neighbours[k].first, neighbours[k].code);
    if (!found.found) continue;
    branches[recorded] = neighbours[k];
    branches[recorded].minutia = found.pixel;
    ++recorded;
  }
  return recorded;
}

// A pixel that only turns the corner of a staircase is dropped.
void SettleLineEnd(const SkeletonImage& image, Point p) {
  // Either value also takes the minutia mark away, so a settled pixel is skipped by later repairs
  // and leaves the list at the next KeepStandingMinutiae.
  image.Put(p, IsCorner(image, p) ? 0 : kRidgePixel);
}

// Decides whether the ending at q may be joined to the given one; misalignment is written only
// when the answer is true.
bool IsPartner(const SkeletonImage& image, Point ending, double endingAngle, Point q,
               double& misalignment) {
  if (image.At(q) != kMinutiaPixel || NeighbourCount(image, q) != 1) return false;
  Branch own[1];
  // own[0] is filled because q was just found to have exactly one neighbour; that test has to stay
  // in front.
  StepNeighbours(image, q, own, 1);
  const FoundMinutia other = FindMinutia(image, own[0].first, own[0].code);
  if (other.found && other.pixel == ending) return false;  // both ends of one short piece
  const double partnerAngle = EndingAngle(image, q);
  const double turn = std::fabs(partnerAngle - endingAngle);
  if (turn < kMinTurn || turn > kMaxTurn) return false;
  // Compares the direction of the joining line with the partner's own angle. A difference of 350
  // passes the limits and is folded to 10 below, while 100 is refused.
  double d = std::fabs(AngleBetween(ending, q) - partnerAngle);
  if (d > kMaxMisalignment && d < kMaxTurn) return false;
  if (d > 180) d = 360 - d;
  misalignment = d;
  return true;
}

// Repairs may unmark a pixel or change its neighbours; a marked pixel left with two is just part
// of a ridge and no longer counts.
bool KeptAsMinutia(const SkeletonImage& image, Point p) {
  if (image.At(p) != kMinutiaPixel) return false;
  const int neighbours = NeighbourCount(image, p);
  return neighbours == 1 || neighbours == 3;
}

// With once set, the first of several entries at the same position stays. The comparison with
// entries 0 to kept - 1 relies on CompactList asking in index order and having already moved the
// kept entries to the front.
void KeepStandingMinutiae(const SkeletonImage& image, std::int16_t& count, std::uint8_t* xs,
                          std::uint8_t* ys, std::uint8_t* directions, bool once) {
  int kept = 0;
  CompactList(count, xs, ys, directions, [&](int i) {
    if (!KeptAsMinutia(image, {xs[i], ys[i]})) return false;
    if (once) {
      for (int k = 0; k < kept; ++k) {
        if (xs[k] == xs[i] && ys[k] == ys[i]) return false;
      }
    }
    ++kept;
    return true;
  });
}

}  // namespace

// Drops minutiae in the outermost foreground blocks, found by scanning each block row and column
// from both ends. A hole inside the foreground therefore makes no boundary.
void RemoveBorderBlockMinutiae(const std::uint8_t* directionField, int width, int height,
                               int blockSize, std::int16_t& count, std::uint8_t* xs,
                               std::uint8_t* ys, std::uint8_t* directions) {
  const int columns = width / blockSize;
  const int rows = height / blockSize;
  bool boundary[64][64] = {};
  // Has to come before any marking, since boundary holds 64 by 64 blocks; a larger field leaves
  // the list unchanged.
  if (columns > 64 || rows > 64) return;
  auto foreground = [&](int bx, int by) { return directionField[by * columns + bx] != kNoDirection; };
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) {
      if (foreground(bx, by)) {
        boundary[by][bx] = true;
        break;
      }
    }
    for (int bx = columns - 1; bx >= 0; --bx) {
      if (foreground(bx, by)) {
        boundary[by][bx] = true;
        break;
      }
    }
  }
  for (int bx = 0; bx < columns; ++bx) {
    for (int by = 0; by < rows; ++by) {
      if (foreground(bx, by)) {
        boundary[by][bx] = true;
        break;
      }
    }
    for (int by = rows - 1; by >= 0; --by) {
      if (foreground(bx, by)) {
        boundary[by][bx] = true;
        break;
      }
    }
  }
  CompactList(count, xs, ys, directions, [&](int i) {
    const int bx = xs[i] / blockSize;
    const int by = ys[i] / blockSize;
    // Pixels past the last whole block are kept: with width 100 and blocks of 8 there are 12
    // columns, and x = 97 gives block 12. The range tests come first so that boundary is not read
    // outside the field.
    return bx >= columns || by >= rows || !boundary[by][bx];
  });
}

// Joins an ending to the best aligned partner in its window; without a partner nothing changes. On
// near ties the partner met first, scanning column by column, wins.
void JoinGap(const SkeletonImage& image, Point ending) {
  const double endingAngle = EndingAngle(image, ending);
  Point partners[kMaxGapPartners];
  double misalignments[kMaxGapPartners];
  int found = 0;
  for (int dx = -kGapReachBefore; dx <= kGapReachAfter && found < kMaxGapPartners; ++dx) {
    for (int dy = -kGapReachBefore; dy <= kGapReachAfter && found < kMaxGapPartners; ++dy) {
      const Point q{ending.x + dx, ending.y + dy};
      if ((dx == 0 && dy == 0) || !image.Inside(q.x, q.y)) continue;
      double misalignment = 0;
      if (!IsPartner(image, ending, endingAngle, q, misalignment)) continue;
      partners[found] = q;
      misalignments[found] = misalignment;
      ++found;
    }
  }
  if (found == 0) return;
  int best = 0;
  for (int k = 1; k < found; ++k) {
    if (ClearlySmaller(misalignments[k], misalignments[best])) best = k;
  }
  // The line is drawn before the ends are settled, because the corner test has to see the new
  // neighbours.
  DrawLine(image, ending, partners[best]);
  SettleLineEnd(image, partners[best]);
  SettleLineEnd(image, ending);
}

// Pair k is branches k and (k + 1) % 3. Angles 0, 100 and 130 give differences 100, 30 and 130, so
// the result is first = 1 with 30, the pair (1, 2).
ClosestPair ClosestBranchPair(const double (&angles)[3]) {
  ClosestPair closest{0, AngleDifference(angles[0], angles[1])};
  for (int k = 1; k < 3; ++k) {
    const double d = AngleDifference(angles[k], angles[(k + 1) % 3]);
    if (ClearlySmaller(d, closest.difference)) closest = {k, d};
  }
  return closest;
}

bool SpreadsLikeABridge(double closestDifference) { return closestDifference > kBridgeMinSpread; }

// Erases one branch of a bifurcation when it looks like a link to another bifurcation; in doubtful
// cases it returns with the image untouched.
void RemoveBridge(const SkeletonImage& image, Point bifurcation) {
  Branch branches[3];
  if (StepNeighbours(image, bifurcation, branches, 3) < 3) return;
  bool found[3];
  double angles[3];
  for (int k = 0; k < 3; ++k) {
    const FoundMinutia m = FindMinutia(image, branches[k].first, branches[k].code);
    branches[k].minutia = m.pixel;
    // A walk that ends at a line ending does not count: a bridge needs a bifurcation at its far
    // end.
    found[k] = m.found && NeighbourCount(image, m.pixel) == 3;
    angles[k] = AngleBetween(bifurcation, TraceRidge(image, branches[k].first, 0, branches[k].code));
  }
  // The closest pair of branches: (0, 1), (1, 2) or (2, 0), earlier on ties.
  const ClosestPair closest = ClosestBranchPair(angles);
  if (!SpreadsLikeABridge(closest.difference)) return;
  const int foundCount = found[0] + found[1] + found[2];
  if (foundCount == 2) {
    int a = -1, b = -1;
    for (int k = 0; k < 3; ++k) {
      if (!found[k]) continue;
      (a < 0 ? a : b) = k;
    }
    if (AngleDifference(angles[a], angles[b]) > kStraightThrough) return;
  }
  const int first = closest.first;
  const int second = (closest.first + 1) % 3;
  // Exactly one branch of the closest pair must reach a bifurcation, otherwise there is no telling
  // which is the bridge. If only branch 0 does, the pair (0, 1) erases it, but the pair (1, 2)
  // erases nothing.
  if (found[first] == found[second]) return;
  const Branch& bridge = found[first] ? branches[first] : branches[second];
  EraseRidge(image, bridge.first, bridge.minutia, bridge.code);
  // The far bifurcation stays as an ordinary ridge pixel without its mark, so the list filter
  // drops it.
  image.Put(bridge.minutia, kRidgePixel);
}

// Two branches that reach the same minutia enclose a loop; both are erased and replaced by one
// straight line. The branches are collected afresh here because RemoveBridge may just have erased
// one.
void CloseLoop(const SkeletonImage& image, Point bifurcation) {
  Branch branches[3];
  const int recorded = BranchesToMinutiae(image, bifurcation, branches);
  if (recorded < 2) return;
  constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const auto& pair : kPairs) {
    if (pair[1] >= recorded) continue;
    const Branch& a = branches[pair[0]];
    const Branch& b = branches[pair[1]];
    if (!(a.minutia == b.minutia)) continue;
    const Point m = a.minutia;
    EraseRidge(image, a.first, m, a.code);
    EraseRidge(image, b.first, m, b.code);
    image.Put(bifurcation, 0);
    DrawLine(image, bifurcation, m);
    SettleLineEnd(image, bifurcation);
    SettleLineEnd(image, m);
    // The image has changed, so the recorded branches no longer hold and no further pair may be
    // tried.
    return;
  }
}

// Erases the branches that run from a bifurcation to a nearby line ending.
void CutShortBranches(const SkeletonImage& image, Point bifurcation) {
  Branch branches[3];
  const int recorded = BranchesToMinutiae(image, bifurcation, branches);
  for (int k = 0; k < recorded; ++k) {
    if (NeighbourCount(image, branches[k].minutia) != 1) continue;
    EraseRidge(image, branches[k].first, branches[k].minutia, branches[k].code);
    // The ending loses its mark but stays set; if nothing adjoins it any more, SettleSkeleton
    // clears it as a lone pixel.
    image.Put(branches[k].minutia, kRidgePixel);
  }
}

// Of two close minutiae the earlier one goes and the later is judged in its turn. With equal y and
// x = 10, 16, 22, the first falls to the second, the second to the third, and 22 remains. Only the
// list changes, the marks in the image stay. count must not exceed kMaxMinutiae.
void RemoveClusteredMinutiae(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                             std::uint8_t* directions) {
  bool removed[kMaxMinutiae] = {};
  for (int i = 0; i < count; ++i) {
    if (removed[i]) continue;
    for (int j = i + 1; j < count; ++j) {
      if (removed[j]) continue;
      if (std::abs(xs[i] - xs[j]) <= kClusterReach && std::abs(ys[i] - ys[j]) <= kClusterReach) {
        removed[i] = true;
        break;
      }
    }
  }
  CompactList(count, xs, ys, directions, [&](int i) { return !removed[i]; });
}

// Every set pixel becomes 1; then lone pixels go, in scan order.
void SettleSkeletonReference(std::uint8_t* pixels, int width, int height) {
  const SkeletonImage image{pixels, width, height};
  NormaliseToBits(pixels, static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + y * width;
    const bool interiorRow = y > 0 && y < height - 1;
    for (int x = NextSetPixel(row, 0, width); x < width; x = NextSetPixel(row, x + 1, width)) {
      bool lone;
      if (interiorRow && x > 0 && x < width - 1) {
        // Away from the edges all eight neighbours exist and can be read directly.
        const std::uint8_t* up = row - width;
        const std::uint8_t* down = row + width;
        lone = (up[x - 1] | up[x] | up[x + 1] | row[x - 1] | row[x + 1] | down[x - 1] | down[x] |
                down[x + 1]) == 0;
      } else {
        lone = NeighbourCount(image, {x, y}) == 0;
      }
      if (lone) row[x] = 0;
    }
  }
}


// Gives the result of SettleSkeletonReference sixteen pixels at a time. That is possible because a
// lone pixel has no set neighbour, so clearing it cannot make another pixel lone and the order
// does not matter.
void SettleSkeleton(std::uint8_t* pixels, int width, int height) {
#if defined(__SSE2__)
  constexpr int kSpan = 16;
  if (width - 2 < kSpan || height < 3) {
    SettleSkeletonReference(pixels, width, height);
    return;
  }
  NormaliseToBits(pixels, static_cast<std::size_t>(width) * height);
  const SkeletonImage image{pixels, width, height};
  const auto clearIfLone = [&](int x, int y) {
    if (image.IsSet(x, y) && NeighbourCount(image, {x, y}) == 0) image.Put({x, y}, 0);
  };
  for (int x = 0; x < width; ++x) clearIfLone(x, 0);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  for (int y = 1; y < height - 1; ++y) {
    std::uint8_t* row = pixels + y * width;
    const std::uint8_t* up = row - width;
    const std::uint8_t* down = row + width;
    clearIfLone(0, y);
    // Spans of x = 1..width-2, the last one ending at width - 2.
    for (int start = 1; start < width - 1; start += kSpan) {
      // The last span is moved back to stay inside the row. At width 40 the spans start at 1, 17
      // and 23, the last covering 23 to 38; testing 23 to 32 twice does no harm.
      const int x = start + kSpan <= width - 1 ? start : width - 1 - kSpan;
      const __m128i around = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(load(up + x - 1), load(up + x)),
                       _mm_or_si128(load(up + x + 1), load(row + x - 1))),
          _mm_or_si128(_mm_or_si128(load(row + x + 1), load(down + x - 1)),
                       _mm_or_si128(load(down + x), load(down + x + 1))));
      const __m128i centre = load(row + x);
      // A byte is all ones where the centre is set and its eight neighbours are clear; the mask
      // then holds one bit per such pixel, taken lowest first.
      const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(centre, zero), _mm_cmpeq_epi8(around, zero));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lone));
      while (mask != 0) {
        row[x + __builtin_ctz(mask)] = 0;
        mask &= mask - 1;
      }
    }
    clearIfLone(width - 1, y);
  }
  for (int x = 0; x < width; ++x) clearIfLone(x, height - 1);
#else
  SettleSkeletonReference(pixels, width, height);
#endif
}

ResultCode RepairSkeleton(std::uint8_t* pixels, std::int16_t& count, std::uint8_t* xs,
                          std::uint8_t* ys, std::uint8_t* directions, int width, int height) {
  SkeletonPictureTarget file;
  return RepairSkeleton(pixels, count, xs, ys, directions, width, height, file);
}

ResultCode RepairSkeleton(std::uint8_t* pixels, std::int16_t& count, std::uint8_t* xs,
                          std::uint8_t* ys, std::uint8_t* directions, int width, int height,
                          SkeletonPictureTarget& picture) {
  const SkeletonImage image{pixels, width, height};
  // Every mark is set before the first repair, so that walks can also recognise minutiae whose
  // turn has not come.
  for (int i = 0; i < count; ++i) image.Put({xs[i], ys[i]}, kMinutiaPixel);

  for (int i = 0; i < count; ++i) {
    const Point p{xs[i], ys[i]};
    // An earlier repair may have unmarked this entry, for instance as the partner of a joined gap.
    if (image.At(p) != kMinutiaPixel) continue;
    const int neighbours = NeighbourCount(image, p);
    if (neighbours == 1) {
      JoinGap(image, p);
    } else if (neighbours == 3) {
      RemoveBridge(image, p);
      CloseLoop(image, p);
    }
  }
  // Stale entries must go before the cluster test, where they could otherwise push out a standing
  // minutia close by.
  KeepStandingMinutiae(image, count, xs, ys, directions, true);

  RemoveClusteredMinutiae(count, xs, ys, directions);

  for (int i = 0; i < count; ++i) {
    const Point p{xs[i], ys[i]};
    if (image.At(p) == kMinutiaPixel && NeighbourCount(image, p) == 3) CutShortBranches(image, p);
  }
  KeepStandingMinutiae(image, count, xs, ys, directions, false);

  // The picture comes before SettleSkeleton, which turns the marks into plain ones and would leave
  // no minutiae to tell apart.
  WriteSkeletonPicture(picture, pixels, width);
  SettleSkeleton(pixels, width, height);
  return kOk;
}

}  // namespace ridgekit
