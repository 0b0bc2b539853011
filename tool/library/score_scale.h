// The tool's one score scale: the matching's similarity score before the
// transformation FP_CodeMatch gives a match, the levels 1 to 8 and the score
// each needs. match, identify and eval all speak in it.
#pragma once

#include <array>
#include <cstdint>

namespace ridgekit::tool {

// Match levels 1 to 8, strictest first, and the score each one needs (the
// matching's own thresholds).
struct MatchLevel {
  int level;
  int threshold;
};
extern const std::array<MatchLevel, 8> kMatchLevels;

// The score before FP_CodeMatch's transformation of a match, from a call at
// any of the levels 1 to 8: on result 0 *score = (Score + 100) x 10, on -1 it
// is Score itself. Any other result is a comparison that failed: 0.
int RawScore(int result, int reportedScore);

// FP_CodeMatch's decision at a level 1 to 8 for a raw score.
bool AcceptedAtLevel(int rawScore, const MatchLevel& level);

// The score a level needs with this enrolled code (levels 0 and 30 take it
// from the code's grade); -1 when the level is not in the table or the code is
// damaged. Scores are on the scale of RawScore.
int LevelThreshold(int level, const std::uint8_t enrolled[256]);

}  // namespace ridgekit::tool
