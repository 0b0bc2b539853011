// The rotation and translation that carry the A members of the chosen pairs
// onto their B members, and the refinement that keeps only the pairs that
// follow it.
#pragma once

#include <cstdint>

#include "match/segment_table.h"

namespace ridgekit {

// A chosen pair: the A minutia, the B minutia (directions in degrees) and the
// support score it was chosen with.
struct ChosenPair {
  std::int16_t xA, yA, directionA;
  std::int16_t xB, yB, directionB;
  double weight;
};

struct RigidMotion {
  double cosine;
  double sine;
  double tx;
  double ty;
};

// Least-squares rotation and translation of count pairs (count >= 1).
RigidMotion FitRigidMotion(const ChosenPair* pairs, int count);

// Squared distance from the motion's image of the A member to the B member.
double PairResidual(const RigidMotion& motion, const ChosenPair& pair);

struct RefinedPairs {
  int count;            // K; 0 when too few pairs follow the motion
  double meanWeight;    // W
  double meanResidual;  // R
  ChosenPair pair[kAlignCapacity];
};

// Fits the motion to the first four pairs, keeps the pairs it carries within
// a residual of 125, fits again to those and keeps the ones within 64.
// count >= 4 and count <= kAlignCapacity.
void RefinePairs(const ChosenPair* pairs, int count, RefinedPairs* refined);

}  // namespace ridgekit
