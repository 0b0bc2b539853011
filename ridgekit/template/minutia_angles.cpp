/*
 * Turns short walks along the skeleton into minutia directions, then takes the block field's finer
 * orientation where the two agree. AssignAngles asks TracedAngle for each minutia's angle, and
 * TracedAngle walks the branches through TraceRay. The walks share work.trace, so TraceRay reduces
 * each one to a unit vector before the next overwrites it.
 */
#include "template/minutia_angles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgekit::templates {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTracePeriods = 1.2f;
constexpr int kMinTraceSteps = 3;
constexpr float kFieldAgreement = kPi / 6;

// fmod keeps the sign, so a negative angle gains a turn; a tiny negative can round up to 2 pi
// there, and the last test makes that 0.
float Wrap(float angle) {
  angle = std::fmod(angle, 2 * kPi);
  if (angle < 0) angle += 2 * kPi;
  return angle >= 2 * kPi ? 0 : angle;
}

float Gap(float a, float b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }

struct Ray {
  float dx = 0, dy = 0;
  bool usable = false;
};

Ray TraceRay(ValidationWork& work, int index, const Minutia& m, PixelPoint first, int steps) {
  TraceRidge(work.skeleton, work.labels, index, {m.x, m.y}, first, steps, work.trace);
  Ray ray;
  if (static_cast<int>(work.trace.path.size()) < kMinTraceSteps) return ray;
  const PixelPoint end = work.trace.path.back();
  const float dx = static_cast<float>(end.x - m.x), dy = static_cast<float>(end.y - m.y);
  const float length = std::hypot(dx, dy);
  if (length == 0) return ray;
  return {dx / length, dy / length, true};
}

}  // namespace

float TracedAngle(ValidationWork& work, const MinutiaList& minutiae, int index) {
  const Minutia& m = minutiae[index];
  const int steps = std::max(
      kMinTraceSteps + 1,
      static_cast<int>(std::lround(kTracePeriods * PeriodAt(work.period, work.mask, m.x, m.y))));
  PixelPoint starts[4];
  const int branches = BranchStarts(work.skeleton, m.x, m.y, starts);
  if (m.type == MinutiaType::kEnding) {
    if (branches < 1) return -1;
    const Ray ray = TraceRay(work, index, m, starts[0], steps);
    return ray.usable ? Wrap(std::atan2(ray.dy, ray.dx)) : -1;
  }
  if (branches != 3) return -1;
  Ray rays[3];
  for (int b = 0; b < 3; ++b) {
    rays[b] = TraceRay(work, index, m, starts[b], steps);
    if (!rays[b].usable) return -1;
  }
  // The pair of branches closest together; the third is the stem.
  int best = 0;
  // The cosine of two unit vectors is about -1 at least, so the first pair beats this start.
  float widest = -2;
  for (int b = 0; b < 3; ++b) {
    const Ray& p = rays[b];
    const Ray& q = rays[(b + 1) % 3];
    const float cosine = p.dx * q.dx + p.dy * q.dy;
    if (cosine > widest) {
      widest = cosine;
      best = b;
    }
  }
  // Unit vectors weigh both branches alike, so their sum bisects them: directions of 0 and 90
  // degrees give (1, 1), which is 45 degrees.
  const Ray& p = rays[best];
  const Ray& q = rays[(best + 1) % 3];
  return Wrap(std::atan2(p.dy + q.dy, p.dx + q.dx));
}

void AssignAngles(ValidationWork& work, const OrientationField& field, MinutiaList& minutiae) {
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    Minutia& m = minutiae[i];
    const float orientation = OrientationAt(field, m.x, m.y);
    const float traced = TracedAngle(work, minutiae, static_cast<int>(i));
    if (traced < 0) {
      // Too short to trace: the field's orientation, its sense a guess.
      m.angle = Wrap(orientation);
      continue;
    }
    // An orientation is known only up to half a turn. With orientation 0.1 and traced 3.0 the gap
    // of 2.9 exceeds pi/2, so sense is 3.24; that is 0.24 from the trace, within pi/6, and is
    // taken.
    const float sense = Gap(orientation, traced) <= kPi / 2 ? orientation : orientation + kPi;
    m.angle = Gap(sense, traced) < kFieldAgreement ? Wrap(sense) : traced;
  }
}

}  // namespace ridgekit::templates
