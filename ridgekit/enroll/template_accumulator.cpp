/*
 * Fits the turn, scale and shift between two point lists, applies such a transform to a sample,
 * folds the moved sample into a set of points with votes, and writes the best supported points as
 * the enrolled code. A point enters with one vote, gains one for each confirming sample while its
 * position and direction are averaged, and needs two to be selected. WriteEnrolledCode also reads
 * record.result, record.templateOrientation and LastOrientationFlag, so these must be set before
 * it runs.
 */
#include "enroll/template_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ridgekit {

namespace {

constexpr double kPi = 3.14159;
constexpr double kDegreesPerDirection = 22.5;
constexpr int kDirections = 16;

// Sample and template points closer than this in x or y are the same point.
constexpr int kMergeReach = 8;
constexpr int kMergeReachSquared = kMergeReach * kMergeReach;
constexpr int kMergeDirectionReach = 2;

constexpr int kSelectionMinVotes = 2;

// Truncation toward zero; a value beyond the 16-bit range (a wild transform)
// sticks at the range's end instead of wrapping.
std::int16_t TruncateToInt16(double value) {
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  // Written as a negation so that NaN, which fails every ordered comparison, also ends here
  // instead of reaching the cast, where its conversion is undefined.
  if (!(value > kLow)) return std::numeric_limits<std::int16_t>::min();
  if (value > kHigh) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(value);
}

// The counts a loop may trust: no more entries than the arrays hold.
int UsableCount(int count, int capacity) { return std::clamp(count, 0, capacity); }

bool InWindow(int x, int y, int width) { return x >= 0 && x <= width && y >= 0 && y <= width; }

int DirectionDistance(int u, int v) {
  const int d = std::abs(u - v);
  return d > kDirections / 2 ? kDirections - d : d;
}

// The running average of a point's direction with one more confirming
// direction, taken the short way round the circle.
int AverageDirection(int templateDirection, int sampleDirection, int votes) {
  int td = templateDirection;
  // Directions more than 7 steps apart are averaged across the wrap: 14 and 0 at two votes use -2,
  // giving -1 and so 15. Without the shift the mean would be 7, the opposite direction.
  if (std::abs(td - sampleDirection) > 7) td += td < sampleDirection ? kDirections : -kDirections;
  const int nd = ((votes - 1) * td + sampleDirection) / votes;
  return nd < 0 ? nd + kDirections : nd % kDirections;
}

// The free sample point nearest to template point i that may confirm it, or -1.
int FindConfirmingPoint(const TemplateSet& set, int i, const TransformedSample& sample,
                        const bool* taken) {
  int best = -1;
  // The start value narrows the square test below to a circle: offsets (7, 7) pass the square but
  // 98 is not under 64, while (7, 3) gives 58 and is accepted. Equal distances keep the earlier
  // sample point.
  int bestDistance = kMergeReachSquared;
  for (int j = 0; j < UsableCount(sample.count, kSampleCapacity); ++j) {
    if (taken[j]) continue;
    const int dx = set.x[i] - sample.x[j];
    const int dy = set.y[i] - sample.y[j];
    if (std::abs(dx) >= kMergeReach || std::abs(dy) >= kMergeReach) continue;
    if (DirectionDistance(set.direction[i], sample.direction[j]) > kMergeDirectionReach) continue;
    const int distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      best = j;
      bestDistance = distance;
    }
  }
  return best;
}

void ConfirmPoint(TemplateSet& set, int i, const TransformedSample& sample, int j) {
  // Votes stop at the 16-bit ceiling rather than wrap towards a zero divisor.
  if (set.votes[i] < std::numeric_limits<std::int16_t>::max()) ++set.votes[i];
  // The new vote is already counted, so the old position weighs v - 1: x 100 with two votes and a
  // sample at 106 give (2 * 100 + 106) / 3 = 102.
  const int v = set.votes[i];
  set.x[i] = static_cast<std::int16_t>(((v - 1) * set.x[i] + sample.x[j]) / v);
  set.y[i] = static_cast<std::int16_t>(((v - 1) * set.y[i] + sample.y[j]) / v);
  set.direction[i] =
      static_cast<std::int16_t>(AverageDirection(set.direction[i], sample.direction[j], v));
}

void ConfirmationPass(TemplateSet& set, const TransformedSample& sample, int width, bool* taken) {
  for (int i = 0; i < UsableCount(set.count, kTemplateCapacity); ++i) {
    if (!InWindow(set.x[i], set.y[i], width)) continue;
    const int j = FindConfirmingPoint(set, i, sample, taken);
    if (j < 0) continue;
    ConfirmPoint(set, i, sample, j);
    taken[j] = true;
  }
}

bool NearAnyTemplatePoint(const TemplateSet& set, int x, int y) {
  for (int t = 0; t < UsableCount(set.count, kTemplateCapacity); ++t) {
    // Closeness in one coordinate is enough: with a template point at (100, 50), a sample point at
    // (103, 200) is not added.
    if (std::abs(set.x[t] - x) < kMergeReach || std::abs(set.y[t] - y) < kMergeReach) return true;
  }
  return false;
}

void AdditionPass(TemplateSet& set, const TransformedSample& sample, int width, const bool* taken) {
  const int sampleCount = UsableCount(sample.count, kSampleCapacity);
  for (int j = 0; j < sampleCount && set.count < kTemplateCapacity; ++j) {
    if (taken[j] || !InWindow(sample.x[j], sample.y[j], width)) continue;
    // set.count grows in this loop, so the test also covers points added moments ago, and of two
    // close sample points only the earlier can enter.
    if (NearAnyTemplatePoint(set, sample.x[j], sample.y[j])) continue;
    const int k = set.count++;
    set.x[k] = sample.x[j];
    set.y[k] = sample.y[j];
    set.direction[k] = sample.direction[j];
    set.votes[k] = 1;
  }
}

// The point with the most votes left, the later one among equals; -1 when no
// point has enough.
int MostVotedPoint(const std::int16_t* votes, int count) {
  int best = -1;
  int bestVotes = kSelectionMinVotes;
  for (int i = 0; i < count; ++i) {
    if (votes[i] >= bestVotes) {
      best = i;
      bestVotes = votes[i];
    }
  }
  return best;
}

}  // namespace

// Least-squares fit of u = a*p - b*q + tx and v = b*p + a*q + ty over the pairs, solved in closed
// form from sums. Sources (0, 0) and (2, 0) with targets (5, 5) and (5, 7) give den = -4, a = 0, b
// = 1 and shift (5, 5), a quarter turn.
ResultCode FitSimilarity(int count, const std::int16_t* sourceX, const std::int16_t* sourceY,
                         const std::int16_t* sourceIndex, const std::int16_t* targetX,
                         const std::int16_t* targetY, const std::int16_t* targetIndex,
                         SimilarityTransform* transform) {
  std::int64_t sp = 0, sq = 0, sr = 0, sd = 0, se = 0, su = 0, sv = 0;
  for (int k = 0; k < count; ++k) {
    const std::int64_t p = sourceX[sourceIndex[k]];
    const std::int64_t q = sourceY[sourceIndex[k]];
    const std::int64_t u = targetX[targetIndex[k]];
    const std::int64_t v = targetY[targetIndex[k]];
    sp += p;
    sq += q;
    sr += p * p + q * q;
    sd += u * p + v * q;
    se += u * q - v * p;
    su += u;
    sv += v;
  }
  const std::int64_t n = count;
  const std::int64_t den = sp * sp + sq * sq - n * sr;
  // den is zero when all source points coincide, which includes having no pair or just one; no
  // turn or scale follows from that, and transform stays untouched.
  if (den == 0) return kNeedMoreSamples;
  const auto quotient = [den](std::int64_t numerator) {
    return static_cast<double>(numerator) / static_cast<double>(den);
  };
  transform->tx = quotient(sd * sp - su * sr + se * sq);
  transform->ty = quotient(sd * sq - se * sp - sv * sr);
  transform->a = quotient(su * sp - n * sd + sv * sq);
  transform->b = quotient(n * se - su * sq + sv * sp);
  return kOk;
}

void ApplySimilarity(int count, const std::int16_t* x, const std::int16_t* y,
                     const std::int16_t* direction, const SimilarityTransform& transform,
                     TransformedSample* out) {
  const double a = transform.a;
  const double b = transform.b;
  const double theta = std::atan2(b, a) * 180 / kPi;
  count = UsableCount(count, kSampleCapacity);
  out->count = static_cast<std::int16_t>(count);
  for (int k = 0; k < count; ++k) {
    out->x[k] = TruncateToInt16(x[k] * a + transform.tx - y[k] * b + 0.5);
    out->y[k] = TruncateToInt16(y[k] * a + x[k] * b + 0.5 + transform.ty);
    int d =
        TruncateToInt16((direction[k] * kDegreesPerDirection + theta) / kDegreesPerDirection + 0.5);
    // The turn is at most half a circle, so for directions 0 to 15 one correction suffices: 14
    // turned by 90 degrees gives 18, stored as 2.
    if (d > 15) d -= kDirections;
    if (d < 0) d += kDirections;
    out->direction[k] = static_cast<std::int16_t>(d);
  }
}

ResultCode MergeSample(TemplateSet& set, const TransformedSample& sample, int width) {
  set.count = static_cast<std::int16_t>(UsableCount(set.count, kTemplateCapacity));
  bool taken[kSampleCapacity] = {};
  // Confirmation has to run first; otherwise a point just added would be confirmed by its own
  // sample and reach the two votes that selection asks for.
  ConfirmationPass(set, sample, width, taken);
  AdditionPass(set, sample, width, taken);
  return kOk;
}

void SelectTemplatePoints(const TemplateSet& accumulator, TemplateSet& selected) {
  std::int16_t votes[kTemplateCapacity];
  std::memcpy(votes, accumulator.votes, sizeof votes);
  const int count = UsableCount(accumulator.count, kTemplateCapacity);
  selected.count = 0;
  for (int round = 0; round < count; ++round) {
    // Votes of 2, 3, 1, 3 are taken in the order index 3, 1, 0; index 2 has too few and ends the
    // loop.
    const int i = MostVotedPoint(votes, count);
    if (i < 0) break;
    if (InWindow(accumulator.x[i], accumulator.y[i], kCodeWindowSize)) {
      const int k = selected.count++;
      selected.x[k] = accumulator.x[i];
      selected.y[k] = accumulator.y[i];
      selected.direction[k] = accumulator.direction[i];
      selected.votes[k] = accumulator.votes[i];
    }
    // Done for points outside the window too, or the same one would be picked again in each
    // remaining round.
    votes[i] = 0;
  }
}

ResultCode WriteEnrolledCode(EnrollmentRecord& record) {
  SelectTemplatePoints(record.accumulator, record.selected);
  const TemplateSet& selected = record.selected;
  // Returns before the code is cleared, so the previous enrolled code survives, though selected
  // has already been replaced.
  if (selected.count > kMaxCodeMinutiae) return -1091;

  std::uint8_t* code = record.enrolledCode;
  std::memset(code, 0, kCodeSize);
  code[kCodeCount] = static_cast<std::uint8_t>(selected.count);
  for (int k = 0; k < selected.count; ++k) {
    std::uint8_t* triple = code + kCodeTriples + 3 * k;
    triple[0] = static_cast<std::uint8_t>(selected.x[k]);
    triple[1] = static_cast<std::uint8_t>(selected.y[k]);
    triple[2] = static_cast<std::uint8_t>(selected.direction[k]);
  }
  std::memcpy(code + kCodeOrientationBlock, record.templateOrientation, kOrientationBlockSize);
  code[kCodeOrientationFlag] = LastOrientationFlag;
  // Only the low byte is stored: 'A' stays 65, and -32 becomes 224.
  code[kCodeGradeLetter] = static_cast<std::uint8_t>(record.result);
  return EncodeFeatureCode(code, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize);
}

}  // namespace ridgekit
