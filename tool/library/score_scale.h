// The tool's score scales: the code matching's similarity score before the
// transformation FP_CodeMatch gives a match, the levels 1 to 8 and the score
// each needs; and the template comparison's false-match score with the
// threshold FP_TemplateLevelThreshold gives each level. match, identify and
// eval all speak in them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// Template scores as the tool shows and counts them: in whole tenths of the
// false-match scale, cut rather than rounded, so that a score shown as 50.0
// reaches a threshold of 50 and one shown as 49.9 does not (every level's
// threshold is a whole number of tenths).
int TemplateTenths(float score);
// A score in tenths as text with one decimal: "62.3".
std::string TenthsText(int tenths);
// The same as a JSON number.
double TenthsValue(int tenths);

// The levels 1 to 8 with the template score each asks for, in tenths
// (FP_TemplateLevelThreshold: 500 for level 1 down to 200 for level 8).
extern const std::array<MatchLevel, 8> kTemplateLevels;

// FP_TemplateLevelThreshold's score for a level, or a negative value for a
// level outside 1..8 (the codes' levels 0, 30 and 40 have none).
float TemplateLevelThreshold(int level);

}  // namespace ridgekit::tool
