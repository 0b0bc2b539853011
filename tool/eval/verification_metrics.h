// Error rates of a verification test, computed from the scores of its genuine
// comparisons (two impressions of one finger) and impostor comparisons (two
// different fingers). A comparison is accepted when its score is at or above
// the threshold; a failed extraction, enrollment or comparison is scored 0
// by the caller, so it counts as a rejection.
//
// The definitions are those of the fingerprint verification competitions:
//   FMR(t)   share of impostor scores >= t
//   FNMR(t)  share of genuine scores < t
//   EER      t1 = the highest t with FNMR(t) <= FMR(t), t2 = the lowest t
//            with FNMR(t) >= FMR(t); the EER lies in [low, high] =
//            [FNMR(t1), FMR(t1)] when FNMR(t1) + FMR(t1) <= FMR(t2) + FNMR(t2),
//            otherwise [FMR(t2), FNMR(t2)], and is reported as its middle
//   FMR100   the lowest FNMR at a threshold where FMR <= 1%
//   FMR1000  the lowest FNMR at a threshold where FMR <= 0.1%
//   ZeroFMR  the lowest FNMR at a threshold where FMR = 0
//   ZeroFNMR the lowest FMR at a threshold where FNMR = 0
// Thresholds range over every score that occurs and one above the highest,
// which gives every distinct pair of rates the step functions take.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace ridgekit::tool {

struct ScoreSets {
  std::vector<int> genuine;
  std::vector<int> impostor;
};

// The rates at one threshold; a rate over an empty set is NaN.
struct OperatingPoint {
  int threshold = 0;
  std::size_t falseMatches = 0;     // impostor scores >= threshold
  std::size_t falseNonMatches = 0;  // genuine scores < threshold
  double fmr = std::numeric_limits<double>::quiet_NaN();
  double fnmr = std::numeric_limits<double>::quiet_NaN();
};

OperatingPoint RatesAt(const ScoreSets& scores, int threshold);

// The operating points at every candidate threshold, thresholds rising (FMR
// falling, FNMR rising): the DET curve. Empty when either set is empty.
std::vector<OperatingPoint> DetCurve(const ScoreSets& scores);

struct EqualErrorRate {
  double eer = std::numeric_limits<double>::quiet_NaN();
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  int t1 = 0, t2 = 0;
};

EqualErrorRate ComputeEqualErrorRate(const std::vector<OperatingPoint>& curve);

// The lowest FNMR over the points whose FMR <= numerator / denominator,
// compared in integers (falseMatches * denominator <= numerator * impostors);
// NaN on an empty curve.
double LowestFnmrAtFmr(const std::vector<OperatingPoint>& curve, std::size_t impostors,
                       std::size_t numerator, std::size_t denominator);

// The lowest FMR over the points with no false non-match; NaN on an empty curve.
double LowestFmrAtZeroFnmr(const std::vector<OperatingPoint>& curve);

struct VerificationSummary {
  EqualErrorRate eer;
  double fmr100 = std::numeric_limits<double>::quiet_NaN();
  double fmr1000 = std::numeric_limits<double>::quiet_NaN();
  double zeroFmr = std::numeric_limits<double>::quiet_NaN();
  double zeroFnmr = std::numeric_limits<double>::quiet_NaN();
};

VerificationSummary Summarise(const ScoreSets& scores);

}  // namespace ridgekit::tool
