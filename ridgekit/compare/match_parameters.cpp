/*
 * Computes ahead the tables that comparisons look up, so that inner loops need no exponentials,
 * error functions or trigonometry. The MatchTables constructor runs three fills, which read the
 * parameters and write separate fields: the cell grid, the neighbours' contributions, then the
 * compatibility factors. Cylinder building reads the first two groups.
 */
#include "compare/match_parameters.h"

#include <algorithm>
#include <cmath>

namespace ridgekit::compare {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The sigmoid Z(v, mu, tau) of the method's papers.
double Sigmoid(double v, double mu, double tau) { return 1 / (1 + std::exp(-tau * (v - mu))); }

void FillCells(const MatchParameters& p, MatchTables& t) {
  const double step = 2.0 * p.radius / kCellsAcross;
  for (int i = 0; i < kCellsAcross; ++i) {
    for (int j = 0; j < kCellsAcross; ++j) {
      const int cell = i * kCellsAcross + j;
      const double u = (i - (kCellsAcross - 1) / 2.0) * step;
      const double v = (j - (kCellsAcross - 1) / 2.0) * step;
      t.cellU[cell] = static_cast<float>(u);
      t.cellV[cell] = static_cast<float>(v);
      // Of the 8 x 8 cells 52 pass, whatever the radius: in steps R is 4, so offsets (3.5, 1.5)
      // give 14.5 <= 16, but (3.5, 2.5) give 18.5.
      if (u * u + v * v <= static_cast<double>(p.radius) * p.radius) {
        t.cellsWithinRadius |= std::uint64_t{1} << cell;
        ++t.cellCount;
      }
    }
  }
  // Shares of the cells within the radius, rounded up, so this must follow the loop: 0.6 of 52 is
  // 31.2, so 32 cells.
  t.minValidCells = static_cast<int>(std::ceil(p.minValidCells * t.cellCount));
  t.minMatchableCells = static_cast<int>(std::ceil(p.minMatchableCells * t.cellCount));
}

void FillContributions(const MatchParameters& p, MatchTables& t) {
  const double sigmaS = p.spatialSigma;
  const double reach = 3 * sigmaS;
  t.neighbourReach2 = static_cast<float>(reach * reach);
  // Entry i holds the value at squared distance i / kSquaredStepsPerPixel; BuildCylinder truncates
  // to that index, which spares it a square root.
  for (std::size_t i = 0; i < t.spatial.size(); ++i) {
    const double d2 = static_cast<double>(i) / kSquaredStepsPerPixel;
    t.spatial[i] = d2 > reach * reach ? 0.0f
                                      : static_cast<float>(std::exp(-d2 / (2 * sigmaS * sigmaS)) /
                                                           (sigmaS * std::sqrt(2 * kPi)));
  }
  // The share of a normal law of sigma_D around the neighbour's turn that
  // falls into the section.
  const double sigmaD = p.directionSigma;
  const double width = 2 * kPi / kSections;
  for (int k = 0; k < kSections; ++k) {
    // With six sections, section 0 is centred at -150 degrees. Direction 149 (209.5 degrees)
    // differs from it by 359.5, which the remainder wraps to -0.5, so it counts almost fully
    // there.
    const double centre = -kPi + (k + 0.5) * width;
    for (int d = 0; d < 256; ++d) {
      double turn = d * 2 * kPi / 256 - centre;
      turn = std::remainder(turn, 2 * kPi);
      const double share = 0.5 * (std::erf((turn + width / 2) / (sigmaD * std::sqrt(2.0))) -
                                  std::erf((turn - width / 2) / (sigmaD * std::sqrt(2.0))));
      t.directional[k][d] = static_cast<float>(share);
    }
  }
  for (int d = 0; d < 256; ++d) {
    t.cosine[d] = static_cast<float>(std::cos(d * 2 * kPi / 256));
    t.sine[d] = static_cast<float>(std::sin(d * 2 * kPi / 256));
  }
}

// Tiny factors become exactly 0.
float Factor(double value) { return value < kNegligibleFactor ? 0.0f : static_cast<float>(value); }

void FillCompatibility(const MatchParameters& p, MatchTables& t) {
  // Each distance step is sampled at its middle.
  for (int i = 0; i < kDistanceEntries; ++i)
    t.distanceFactor[i] =
        Factor(Sigmoid((i + 0.5) / kDistanceSteps, p.distanceTolerance, p.distanceSteepness));
  // Half a turn is the largest difference once its sign is dropped, so 128 is the last entry.
  for (int d = 0; d <= 128; ++d)
    t.directionFactor[d] = Factor(Sigmoid(d * 2 * kPi / 256, p.angleTolerance, p.angleSteepness));
  for (int d = 0; d <= kLineTurn / 2; ++d)
    t.radialFactor[d] =
        Factor(Sigmoid(d * 2 * kPi / kLineTurn, p.angleTolerance, p.angleSteepness));
  // Rises from near minPairs to near maxPairs, halfway at pairsMidpoint; both bounds must fit 8
  // bits.
  for (int n = 0; n < 256; ++n) {
    const double z = Sigmoid(n, p.pairsMidpoint, p.pairsSteepness);
    t.scorePairs[n] =
        static_cast<std::uint8_t>(p.minPairs + std::lround(z * (p.maxPairs - p.minPairs)));
  }
}

}  // namespace

MatchTables::MatchTables(const MatchParameters& p) : parameters(p) {
  FillCells(p, *this);
  FillContributions(p, *this);
  FillCompatibility(p, *this);
}

// Built once, at the first call, and shared by later callers.
const MatchTables& DefaultTables() {
  static const MatchTables tables{MatchParameters{}};
  return tables;
}

}  // namespace ridgekit::compare
