// The template comparison's parameters and the tables made of them once.
// The local structures are minutia cylinder codes (Cappelli, Ferrara and
// Maltoni, "Minutia Cylinder-Code: a new representation and matching
// technique for fingerprint recognition", IEEE TPAMI 32(12), 2010): a
// cylinder of radius R around each minutia, 8 x 8 cells across and 6
// sections of direction, each cell one bit; the global consolidation is
// their relaxation of the best local pairs (LSS-R). Lengths are 500-dpi
// pixels, angles radians unless said.
#pragma once

#include <array>
#include <cstdint>

namespace ridgekit::compare {

constexpr int kCellsAcross = 8;                                // a cylinder's cells along each side
constexpr int kSections = 6;                                   // a cylinder's direction sections
constexpr int kCellsPerSection = kCellsAcross * kCellsAcross;  // one 64-bit word
static_assert(kCellsPerSection == 64);

struct MatchParameters {
  // The cylinder.
  float radius = 70;               // R
  float spatialSigma = 28.0f / 3;  // sigma_S of the spatial contribution
  float directionSigma = 0.5f;     // sigma_D (the paper's 2 pi / 9 is 0.70)
  float cellThreshold = 0.0075f;   // mu_Psi: a cell's bit is its contribution past this
  float hullMargin = 50;           // Omega: cells this far outside the minutiae's hull count
  float minValidCells = 0.5f;      // of the cells within R, for a usable cylinder
  int minNeighbours = 2;           // minutiae within R + 3 sigma_S, for a usable cylinder
  // The local similarity.
  float minMatchableCells = 0.6f;   // of the cells within R, valid in both cylinders
  int maxDirectionDifference = 64;  // 256ths of a turn (a quarter)
  // The relaxation.
  int relaxationRounds = 5;
  float relaxationWeight = 0.5f;
  float distanceTolerance = 10;     // mu_rho1, pixels
  float distanceSteepness = -1.6f;  // tau_rho1
  float angleTolerance = 0.35f;     // mu_rho2 = mu_rho3 (the paper's pi / 12 is 0.26)
  float angleSteepness = -30;       // tau_rho2 = tau_rho3
  int maxRelaxedPairs = 20;         // n_R at most (else the smaller minutia count)
  // The pairs the score is made of: minPairs + Z(n, pairsMidpoint,
  // pairsSteepness) x (maxPairs - minPairs), n the smaller minutia count.
  int minPairs = 4;
  int maxPairs = 12;
  float pairsMidpoint = 20;
  float pairsSteepness = 0.4f;
  // Qualities: a pair's weight in the score is
  // (1 - qualityWeight) + qualityWeight x sqrt(qa qb) / 100.
  float qualityWeight = 0.3f;
};

// Compatibility factors below this are taken as none.
constexpr float kNegligibleFactor = 1e-6f;

// Steps of the tables.
constexpr int kDistanceSteps = 8;         // a pixel, in the distance difference table
constexpr int kDistanceEntries = 512;     // 64 pixels
constexpr int kLineTurn = 4096;           // line directions in 4096ths of a turn
constexpr int kSquaredStepsPerPixel = 4;  // squared distances in quarter pixels squared

struct MatchTables {
  explicit MatchTables(const MatchParameters& parameters);

  MatchParameters parameters;
  // A cell's centre in the cylinder's frame, and whether it lies within R.
  std::array<float, kCellsPerSection> cellU{};
  std::array<float, kCellsPerSection> cellV{};
  std::uint64_t cellsWithinRadius = 0;
  int cellCount = 0;
  // cos and sin of a direction in 256ths of a turn.
  std::array<float, 256> cosine{};
  std::array<float, 256> sine{};
  // The spatial contribution of a neighbour at a squared distance (in
  // quarter pixels squared), up to (3 sigma_S)^2.
  std::array<float, 4096> spatial{};
  float neighbourReach2 = 0;  // (3 sigma_S)^2
  // The direction contribution to section k of a neighbour turned by d
  // (256ths) from the centre minutia: directional[k][d].
  std::array<std::array<float, 256>, kSections> directional{};
  // Compatibility factors of the relaxation: of a distance difference (in
  // eighths of a pixel), of a direction difference (256ths of a turn,
  // 0..128) and of a radial angle difference (4096ths of a turn, 0..2048).
  // A factor below kNegligibleFactor is 0, which ends the pair's
  // compatibility at once.
  std::array<float, kDistanceEntries> distanceFactor{};
  std::array<float, 129> directionFactor{};
  std::array<float, kLineTurn / 2 + 1> radialFactor{};
  // Pairs the score is made of, by the smaller minutia count.
  std::array<std::uint8_t, 256> scorePairs{};
  int minValidCells = 0;
  int minMatchableCells = 0;
};

// The tables of the default parameters, made once.
const MatchTables& DefaultTables();

}  // namespace ridgekit::compare
