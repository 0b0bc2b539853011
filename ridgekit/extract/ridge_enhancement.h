// Stage 2 of the extraction: the 224x224 window around the core point,
// smoothed along the ridges and binarised. EnhanceRidges itself is declared
// with the other stages in pipeline.h.
#pragma once

namespace ridgekit {

// A core point outside [100, 300] in either coordinate leaves too little of the
// finger around it; the extraction warns and goes on.
constexpr int kAcceptableCentreLow = 100;
constexpr int kAcceptableCentreHigh = 300;
constexpr const char* kCentreWarningCaption = "error";
constexpr const char* kCentreWarningText =
    "The center of this finger is not acceptable! possible error in matching! ";

bool CentreIsAcceptable(int centreX, int centreY);

}  // namespace ridgekit
