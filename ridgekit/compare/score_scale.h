// The score of a template comparison on a scale that reads as a false match
// rate: a score S means about one false match in 10^(S / 10) comparisons of
// different fingers (20 is 1 in 100, 40 is 1 in 10,000). It is the
// similarity carried through a table made from the similarities of
// impostor pairs (see score_scale.cpp for on what, and how far it holds):
// -10 log10 of the share of impostor similarities at or above it, measured
// where the pairs reach and extended by the fitted tail beyond.
#pragma once

namespace ridgekit::compare {

// The largest score given: past it the impostor pairs say nothing.
constexpr float kMaxScore = 99;

// The score of a similarity (0..1): non-decreasing, 0 for similarities
// that half of the impostor pairs reach.
float FalseMatchScore(float similarity);

// The match levels 1 (the strictest, the desk's own) to 8 as template
// scores: level 1 asks for about one false match in 100,000 comparisons
// (50), level 3 one in 10,000 (40), level 8 one in 100 (20). A level is a
// false match rate a host chooses for a template search as it chooses a code
// level; the code's levels 0, 30 and 40, which read the enrolled code's
// grade, have no template threshold.
constexpr float kLevelScores[8] = {50, 45, 40, 35, 30, 27, 24, 20};

// The score level asks for, or a negative value for a level outside 1..8.
float LevelScore(int level);

}  // namespace ridgekit::compare
