// The direction of every minutia, by the rule of the interchange formats: a
// ridge ending points along its ridge, back into it; a bifurcation points
// between its two branches, away from the stem, the bisector of the two
// branches that make the smallest angle. Each branch is followed for about
// a ridge period; where the direction field agrees with the traced
// direction to within 30 degrees its finer orientation is taken, in the
// traced sense, so that angles are real-valued and not limited to the eight
// steps of a pixel grid.
#pragma once

#include <vector>

#include "template/minutia_validation.h"
#include "template/orientation_field.h"

namespace ridgekit::templates {

void AssignAngles(ValidationWork& work, const OrientationField& field, MinutiaList& minutiae);

// The angle a trace of the skeleton gives a minutia alone (image angle), or
// a negative value when its ridges are too short to tell.
float TracedAngle(ValidationWork& work, const MinutiaList& minutiae, int index);

}  // namespace ridgekit::templates
