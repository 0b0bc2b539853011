/*
 * Fits a least-squares rotation and shift to point pairs, then drops in two passes the pairs that
 * do not follow it. The first motion comes from the leading four pairs alone, so input order
 * decides what the rest are tested against. The survivors are refitted and held to a tighter
 * limit, and the averages cover only the pairs left after that.
 */
#include "match/rigid_motion.h"

#include <cmath>

namespace ridgekit {

namespace {

constexpr int kFirstFitPairs = 4;
// Both limits are squared distances: 64 means closer than 8, and a residual of exactly 64 is
// dropped.
constexpr double kFirstResidualLimit = 125.0;
constexpr double kSecondResidualLimit = 64.0;

// Copies, in order, the pairs whose residual under motion is below limit;
// returns how many, and their residual sum.
int KeepFollowers(const RigidMotion& motion, double limit, const ChosenPair* pairs, int count,
                  ChosenPair* kept, double* residualSum) {
  int keptCount = 0;
  *residualSum = 0.0;
  for (int t = 0; t < count; ++t) {
    const double residual = PairResidual(motion, pairs[t]);
    if (residual < limit) {
      kept[keptCount++] = pairs[t];
      *residualSum += residual;
    }
  }
  return keptCount;
}

}  // namespace

RigidMotion FitRigidMotion(const ChosenPair* pairs, int count) {
  double sumXA = 0, sumYA = 0, sumXB = 0, sumYB = 0;
  for (int t = 0; t < count; ++t) {
    sumXA += pairs[t].xA;
    sumYA += pairs[t].yA;
    sumXB += pairs[t].xB;
    sumYB += pairs[t].yB;
  }
  const double meanXA = sumXA / count, meanYA = sumYA / count;
  const double meanXB = sumXB / count, meanYB = sumYB / count;

  // Cross and dot products about the means: for an exact turn they are its sine and cosine times
  // one shared sum of squares, which cancels in atan2.
  double num = 0, den = 0;
  for (int t = 0; t < count; ++t) {
    const double xA = pairs[t].xA - meanXA, yA = pairs[t].yA - meanYA;
    const double xB = pairs[t].xB - meanXB, yB = pairs[t].yB - meanYB;
    num += yB * xA - xB * yA;
    den += yB * yA + xB * xA;
  }
  // A right angle in the alignment's own measure of a half turn.
  const double theta = den == 0 ? (num >= 0 ? kAlignPi / 2 : -kAlignPi / 2) : std::atan2(num, den);

  RigidMotion motion;
  motion.cosine = std::cos(theta);
  motion.sine = std::sin(theta);
  // The shift takes the mean of A, once turned, onto the mean of B, so it needs the rotation
  // first.
  motion.tx = meanXB - motion.cosine * meanXA + motion.sine * meanYA;
  motion.ty = meanYB - motion.sine * meanXA - motion.cosine * meanYA;
  return motion;
}

double PairResidual(const RigidMotion& motion, const ChosenPair& pair) {
  const double ex = motion.cosine * pair.xA - motion.sine * pair.yA + motion.tx - pair.xB;
  const double ey = motion.sine * pair.xA + motion.cosine * pair.yA + motion.ty - pair.yB;
  return ex * ex + ey * ey;
}

void RefinePairs(const ChosenPair* pairs, int count, RefinedPairs* refined) {
  // Cleared up front so that both early returns leave an empty result.
  refined->count = 0;
  refined->meanWeight = 0;
  refined->meanResidual = 0;

  ChosenPair firstKept[kAlignCapacity];
  double unused;
  const int firstCount = KeepFollowers(FitRigidMotion(pairs, kFirstFitPairs), kFirstResidualLimit,
                                       pairs, count, firstKept, &unused);
  if (firstCount < kFirstFitPairs) return;

  double residualSum;
  const int kept = KeepFollowers(FitRigidMotion(firstKept, firstCount), kSecondResidualLimit,
                                 firstKept, firstCount, refined->pair, &residualSum);
  // One to three pairs are enough here, unlike after the first pass; none would divide by zero
  // below.
  if (kept == 0) return;
  double weightSum = 0;
  for (int t = 0; t < kept; ++t) weightSum += refined->pair[t].weight;
  refined->count = kept;
  refined->meanWeight = weightSum / kept;
  refined->meanResidual = residualSum / kept;
}

}  // namespace ridgekit
