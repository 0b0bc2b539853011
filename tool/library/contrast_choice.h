// --contrast auto: a picture conditioned each way (none, stretch, equalize)
// and brought to the reader's two-valued frame as a capture brings it, each
// frame measured by how much of it holds ridges of one clear direction, and
// the best kept. The measure is taken on what the extraction sees, the frame
// after the acquisition's local-mean threshold and background mask, not on
// the grey picture: a stretch changes no grey picture's ridge directions, but
// it decides which of its ridges survive the threshold.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/command.h"
#include "extract/extraction_context.h"
#include "image_import.h"

namespace ridgekit::tool {

// The frame's 16x16 blocks (the outer ring of the 25x25 left out) are
// measured on the frame halved (2x2 pixels summed, 0..4), by the squared
// gradients of their pixels: a block holds ridges when at least kRidgeEdges
// of its neighbour pairs differ, and the coherence of its ridges is that of
// the gradients of the 3x3 ridge blocks around it (0 for none, 1 for
// parallel ridges).
constexpr int kMeasureBlock = 16;
constexpr int kRidgeEdges = 24;

// One conditioning's frame as auto measured it.
struct ContrastMeasure {
  imaging::Contrast contrast = imaging::Contrast::kNone;
  int measuredBlocks = 0;  // blocks inside the picture
  int ridgeBlocks = 0;     // of them, those that hold ridges
  double coherence = 0;    // the mean coherence of the ridge blocks (0 with none)
  // What auto maximises: the ridge blocks' coherences summed, over the
  // measured blocks (0..1): the share of the picture that holds ridges of a
  // clear direction. A threshold that loses faint ridges to the background
  // lowers it; one that turns noise into specks gives blocks of low
  // coherence, which add little.
  double score = 0;
};

// What auto chose for one picture, with every conditioning's measure in the
// order tried and the time the choice took.
struct ContrastChoice {
  imaging::Contrast chosen = imaging::Contrast::kNone;
  std::vector<ContrastMeasure> measures;
  long long nanoseconds = 0;  // conditioning, frames and measures, without the extraction
};

// The conditionings auto tries, in order. Another than none is taken only
// when it scores more than kAutoMargin (relative) above none, so that a
// picture the threshold already serves stays exactly as it is; between the
// others the higher score wins (the first on a tie). The margin was tuned on
// fingers 101..105 of the sample set and of its harder versions, by the
// equal error rate over every pair of their impressions
// (scripts/contrast_margin.py).
inline constexpr imaging::Contrast kAutoCandidates[] = {
    imaging::Contrast::kNone, imaging::Contrast::kStretch, imaging::Contrast::kEqualize};
constexpr double kAutoMargin = 0.08;

// Which conditioning auto keeps, given the measure of each candidate in the
// order of kAutoCandidates: none unless another scores more than kAutoMargin
// above it; of those that do, the highest (the first on a tie). An empty
// list keeps none.
imaging::Contrast PreferredContrast(const std::vector<ContrastMeasure>& measures);

// A rectangle of the frame, in frame pixels (it may reach past the frame).
struct FrameArea {
  int left = 0, top = 0, width = 400, height = 400;
};
// Blocks nearer than this to the picture's edge are not measured: the
// acquisition's local means (11x11) reach across it.
constexpr int kEdgeClearance = 6;

// The measure of a 400x400 two-valued frame (0 and 255, row 0 at the top)
// over the blocks that lie inside area (the picture's place on the frame).
ContrastMeasure MeasureFrame(const std::uint8_t* frame, const FrameArea& area = {});

// Conditions loaded each way of kAutoCandidates, measures each frame (over
// the picture's place on it; a reader's file over the whole frame) and keeps
// the best: storedRows receives its reader's pixels (bottom row first) and
// area holds its frame, prepared for ExtractPreparedFrame exactly as
// PrepareFrameExtraction of those pixels prepares it. Thread-safe with an area
// of each caller's own.
ContrastChoice ChooseContrast(const imaging::LoadedPicture& loaded, FrameExtractionArea& area,
                              std::vector<std::uint8_t>& storedRows);

// The choice as --json gives it (without its time, so that a run's document
// is the same every time): "chosen" and "measures",
// one {"contrast", "score", "measured_blocks", "ridge_blocks", "coherence"}
// a conditioning.
Json ContrastChoiceJson(const ContrastChoice& choice);

}  // namespace ridgekit::tool
