#include "compare/score_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace ridgekit::compare {

namespace {

struct ScalePoint {
  float similarity;
  float score;
};

// Made by scripts/template_score_table.py from the similarities of impostor
// pairs that template_eval --impostor-scores writes: every pair of the 80
// plain images of FVC2002 DB1 set B of different fingers, and of their
// mirror images (a mirrored finger is a pattern no finger of the set has,
// of the same ridge quality), never a mirror against its own finger:
// 11,520 pairs. The points, up to the score at which 4 pairs remain above,
// are measured shares; beyond the last, the tail of exponential decay
// fitted to the highest tenth of the pairs goes on (an extrapolation).
#include "compare/score_scale_table.inc"

}  // namespace

float FalseMatchScore(float similarity) {
  const auto& points = kScalePoints;
  if (similarity <= points.front().similarity) return 0;
  if (similarity >= points.back().similarity) {
    const float score =
        points.back().score + kTailScorePerSimilarity * (similarity - points.back().similarity);
    return std::min(score, kMaxScore);
  }
  const auto above =
      std::upper_bound(std::begin(points), std::end(points), similarity,
                       [](float s, const ScalePoint& p) { return s < p.similarity; });
  const ScalePoint& high = *above;
  const ScalePoint& low = *(above - 1);
  const float t = (similarity - low.similarity) / (high.similarity - low.similarity);
  return low.score + t * (high.score - low.score);
}

float LevelScore(int level) {
  return level >= 1 && level <= 8 ? kLevelScores[level - 1] : -1;
}

}  // namespace ridgekit::compare
