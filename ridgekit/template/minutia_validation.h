// The validation of the candidates: the false minutiae a skeleton of real
// ridges gives, recognised by their shape and removed (after Xiao and Raafat
// 1991, Ratha, Chen and Jain 1995, Farina, Kovacs-Vajna and Leone 1999).
// Lengths are in local ridge periods, so that they hold at every finger's
// spacing.
//   spurs         an ending whose ridge reaches a bifurcation within a short
//                 walk: a hair on a ridge; the hair is cut from the
//                 skeleton and both go;
//   short ridges  an ending whose ridge ends again within a short walk: a
//                 dot or a fragment; it is erased and both go;
//   bridges       a bifurcation whose branch reaches another bifurcation
//                 within a short walk: a bridge between two ridges or a
//                 small lake; the link is cut and both go;
//   the border    minutiae nearer the mask's edge than a period and a half:
//                 ridges cut by the edge of the finger or of the image;
//   breaks        two endings close together that face each other: one
//                 ridge broken by a crease or dirt; both go;
//   clusters      minutiae closer together than half a period: noise; all
//                 of them go;
//   unclear       minutiae in blocks whose ridge pattern is too unclear to
//                 trust (quality below the floor).
// Each step keeps the others in order (the candidates' scan order, which the
// pair searches of breaks and clusters rely on); a removed minutia is
// unlabelled.
#pragma once

#include <vector>

#include "template/foreground_mask.h"
#include "template/skeleton_minutiae.h"

namespace ridgekit::templates {

// The local ridge period at a working pixel.
float PeriodAt(const std::vector<float>& period, const ForegroundMask& mask, int x, int y);

// What the steps work on: the skeleton they cut, the labels they keep up to
// date, a trace to reuse.
struct ValidationWork {
  BinaryPicture& skeleton;
  MinutiaLabels& labels;
  const ForegroundMask& mask;
  const std::vector<float>& period;
  RidgeTrace trace;
};

void RemoveSpurs(ValidationWork& work, MinutiaList& minutiae);
void RemoveShortRidges(ValidationWork& work, MinutiaList& minutiae);
void RemoveBridges(ValidationWork& work, MinutiaList& minutiae);
void RemoveBorderMinutiae(ValidationWork& work, MinutiaList& minutiae);
// These two need the angles.
void RemoveBreaks(ValidationWork& work, MinutiaList& minutiae);
void RemoveClusters(ValidationWork& work, MinutiaList& minutiae);
// This one the qualities.
void RemoveUnclear(ValidationWork& work, MinutiaList& minutiae);

constexpr float kMinQuality = 0.2f;

}  // namespace ridgekit::templates
