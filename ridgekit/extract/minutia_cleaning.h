// Removal of false minutiae: candidates on the edge of the finger area, and
// the repair of the skeleton around the others (broken ridges, bridges, small
// loops, short branches, clusters).
#pragma once

#include <cstdint>

#include "extract/skeleton_image.h"
#include "extract/skeleton_picture.h"
#include "result_code.h"

namespace ridgekit {

// Drops the minutiae in the first foreground block met from each side of every
// block row and block column of the direction field (255 = no direction).
void RemoveBorderBlockMinutiae(const std::uint8_t* directionField, int width, int height,
                               int blockSize, std::int16_t& count, std::uint8_t* xs,
                               std::uint8_t* ys, std::uint8_t* directions);

// The repairs for one minutia, on the working image.
void JoinGap(const SkeletonImage& image, Point ending);
void RemoveBridge(const SkeletonImage& image, Point bifurcation);

// Of the branch pairs (0, 1), (1, 2) and (2, 0) of a bifurcation, the one whose
// angles differ least, the earlier pair on a tie; first is the pair's first
// branch.
struct ClosestPair {
  int first;
  double difference;
};
ClosestPair ClosestBranchPair(const double (&angles)[3]);

// Whether branches whose closest pair is this far apart (degrees) spread like
// a bridge between two ridges rather than a fork of one.
bool SpreadsLikeABridge(double closestDifference);
void CloseLoop(const SkeletonImage& image, Point bifurcation);
void CutShortBranches(const SkeletonImage& image, Point bifurcation);

// Of two listed minutiae within 8 pixels in x and y, drops the earlier.
void RemoveClusteredMinutiae(std::int16_t& count, std::uint8_t* xs, std::uint8_t* ys,
                             std::uint8_t* directions);

// The last step of the repair: every set pixel becomes 1, then every pixel
// without a set neighbour is cleared. Clearing such a pixel changes no other
// pixel's neighbours, so the order does not matter: the fast form looks at
// sixteen pixels at once in SSE2 where the compiler targets it, the
// reference one pixel after another in scan order.
void SettleSkeleton(std::uint8_t* pixels, int width, int height);
void SettleSkeletonReference(std::uint8_t* pixels, int width, int height);

// Repairs the skeleton around the listed minutiae, keeps those still standing,
// writes "center.bmp" and leaves the image holding only 0 and 1. Returns 0.
ResultCode RepairSkeleton(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                          std::uint8_t* ys, std::uint8_t* directions, int width, int height);
// The same with the picture going to picture instead of "center.bmp".
ResultCode RepairSkeleton(std::uint8_t* image, std::int16_t& count, std::uint8_t* xs,
                          std::uint8_t* ys, std::uint8_t* directions, int width, int height,
                          SkeletonPictureTarget& picture);

}  // namespace ridgekit
