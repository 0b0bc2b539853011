// Quality from local clarity. A block is clear when its gradients agree on
// one orientation (coherence, the orientation certainty of Lim, Jiang and
// Yau 2002), when the oriented filter tuned to it keeps most of its grey
// variation (a clean ridge wave passes whole, noise and smudges do not: the
// local clarity of the filter response) and when its ridges stand out from
// their valleys (contrast). A minutia's quality is the clarity around it,
// lowered near the edge of the finger; the finger's is the mean clarity of
// its area, lowered when the area is small.
#pragma once

#include <vector>

#include "template/contextual_filter.h"
#include "template/foreground_mask.h"
#include "template/minutia_validation.h"
#include "template/orientation_field.h"

namespace ridgekit::templates {

// The clarity of every mask block, 0..1 (0 outside the mask), smoothed over
// its 3x3 neighbours in the mask.
void AssessClarity(const OrientationField& field, const ForegroundMask& mask,
                   const RidgeResponse& response, std::vector<float>& clarity);

void AssessMinutiae(const std::vector<float>& clarity, const ForegroundMask& mask,
                    const std::vector<float>& period, MinutiaList& minutiae);

// 0..100.
int FingerQuality(const std::vector<float>& clarity, const ForegroundMask& mask);

}  // namespace ridgekit::templates
