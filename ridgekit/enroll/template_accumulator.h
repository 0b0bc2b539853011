// The template accumulator: the transform that brings a sample into the
// template's frame, the vote-gathering merge, and the selection of the voted
// points that make up the enrolled code.
#pragma once

#include <cstdint>

#include "enroll/enrollment_record.h"
#include "enroll/template_set.h"
#include "result_code.h"

namespace ridgekit {

// Maps (p, q) to (a·p − b·q + tx, b·p + a·q + ty): a rotation by atan2(b, a),
// a uniform scaling by √(a² + b²) and a translation.
struct SimilarityTransform {
  double tx;
  double ty;
  double a;
  double b;
};

// Least-squares similarity transform mapping source point sourceIndex[k] onto
// target point targetIndex[k], k < count. -32 when the source points coincide.
ResultCode FitSimilarity(int count, const std::int16_t* sourceX, const std::int16_t* sourceY,
                         const std::int16_t* sourceIndex, const std::int16_t* targetX,
                         const std::int16_t* targetY, const std::int16_t* targetIndex,
                         SimilarityTransform* transform);

// The first count points (at most kSampleCapacity) mapped by transform.
void ApplySimilarity(int count, const std::int16_t* x, const std::int16_t* y,
                     const std::int16_t* direction, const SimilarityTransform& transform,
                     TransformedSample* out);

// Confirms template points with the sample's nearest matching points, then
// adds the sample points that lie clearly apart from every template point.
// Coordinates count only within 0..width. Returns 0.
ResultCode MergeSample(TemplateSet& set, const TransformedSample& sample, int width);

// Rebuilds selected from accumulator: the points with at least two votes, in
// order of decreasing votes, the later point first among equal votes.
void SelectTemplatePoints(const TemplateSet& accumulator, TemplateSet& selected);

// Rebuilds the record's selected points and writes its scrambled enrolled
// code. -1091 to -1094 when the selection cannot be encoded.
ResultCode WriteEnrolledCode(EnrollmentRecord& record);

}  // namespace ridgekit
