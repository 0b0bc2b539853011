#include "library/contrast_choice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "extract/primary_code.h"

namespace ridgekit::tool {

namespace {

constexpr int kSide = 400;
constexpr int kBlocks = kSide / kMeasureBlock;
constexpr int kHalf = kSide / 2;
constexpr int kHalfBlock = kMeasureBlock / 2;

// The frame at half size: each pixel the count of ridge-free (255) pixels of
// its 2x2 square, 0..4, which tames the single flipped pixels of a noisy
// threshold.
void HalveFrame(const std::uint8_t* frame, std::uint8_t* half) {
  for (int y = 0; y < kHalf; ++y) {
    const std::uint8_t* a = frame + 2 * y * kSide;
    const std::uint8_t* b = a + kSide;
    std::uint8_t* out = half + y * kHalf;
    for (int x = 0; x < kHalf; ++x)
      out[x] = static_cast<std::uint8_t>((a[2 * x] & 1) + (a[2 * x + 1] & 1) + (b[2 * x] & 1) +
                                         (b[2 * x + 1] & 1));
  }
}

// Squared-gradient sums of one block of the half-size frame (central
// differences) and the count of its neighbour pairs that differ.
struct BlockGradients {
  int xx = 0, yy = 0, xy = 0, edges = 0;
};

BlockGradients GradientsOf(const std::uint8_t* half, int left, int top) {
  BlockGradients g;
  for (int y = top; y < top + kHalfBlock; ++y) {
    const std::uint8_t* row = half + y * kHalf;
    for (int x = left; x < left + kHalfBlock; ++x) {
      const int gx = row[x + 1] - row[x - 1];
      const int gy = row[x + kHalf] - row[x - kHalf];
      g.xx += gx * gx;
      g.yy += gy * gy;
      g.xy += gx * gy;
      g.edges += (row[x] != row[x + 1]) + (row[x] != row[x + kHalf]);
    }
  }
  return g;
}

bool Interior(int bx, int by) { return bx >= 1 && by >= 1 && bx + 1 < kBlocks && by + 1 < kBlocks; }

// Whether block (bx, by) lies wholly inside area, kept clear of its edge by
// kEdgeClearance pixels.
bool Inside(const FrameArea& area, int bx, int by) {
  const int x = bx * kMeasureBlock, y = by * kMeasureBlock;
  return x >= area.left + kEdgeClearance && y >= area.top + kEdgeClearance &&
         x + kMeasureBlock <= area.left + area.width - kEdgeClearance &&
         y + kMeasureBlock <= area.top + area.height - kEdgeClearance;
}

// The coherence of a ridge block's directions together with those of its
// ridge-holding neighbours (3x3 blocks, 48x48 frame pixels): 0 when the
// gradients point every way, 1 when the ridges are parallel.
double NeighbourhoodCoherence(const BlockGradients (&blocks)[kBlocks][kBlocks], int bx, int by) {
  double xx = 0, yy = 0, xy = 0;
  for (int ny = by - 1; ny <= by + 1; ++ny)
    for (int nx = bx - 1; nx <= bx + 1; ++nx) {
      if (!Interior(nx, ny)) continue;
      const BlockGradients& g = blocks[ny][nx];
      if (g.edges < kRidgeEdges) continue;
      xx += g.xx;
      yy += g.yy;
      xy += g.xy;
    }
  const double energy = xx + yy;
  const double d = xx - yy;
  return energy > 0 ? std::sqrt(d * d + 4.0 * xy * xy) / energy : 0;
}

}  // namespace

ContrastMeasure MeasureFrame(const std::uint8_t* frame, const FrameArea& area) {
  static_assert(kSide % kMeasureBlock == 0 && kMeasureBlock % 2 == 0);
  std::uint8_t half[kHalf * kHalf];
  HalveFrame(frame, half);
  BlockGradients blocks[kBlocks][kBlocks];
  for (int by = 1; by + 1 < kBlocks; ++by)
    for (int bx = 1; bx + 1 < kBlocks; ++bx)
      blocks[by][bx] = GradientsOf(half, bx * kHalfBlock, by * kHalfBlock);
  ContrastMeasure m;
  double coherenceSum = 0;
  for (int by = 1; by + 1 < kBlocks; ++by)
    for (int bx = 1; bx + 1 < kBlocks; ++bx) {
      if (!Inside(area, bx, by)) continue;
      ++m.measuredBlocks;
      if (blocks[by][bx].edges < kRidgeEdges) continue;
      ++m.ridgeBlocks;
      coherenceSum += NeighbourhoodCoherence(blocks, bx, by);
    }
  m.coherence = m.ridgeBlocks ? coherenceSum / m.ridgeBlocks : 0;
  m.score = m.measuredBlocks ? coherenceSum / m.measuredBlocks : 0;
  return m;
}

imaging::Contrast PreferredContrast(const std::vector<ContrastMeasure>& measures) {
  imaging::Contrast chosen = imaging::Contrast::kNone;
  double needed = 0;  // none's score raised by the margin, then the best other's
  for (const ContrastMeasure& m : measures) {
    if (m.contrast == imaging::Contrast::kNone) {
      needed = std::max(needed, m.score * (1 + kAutoMargin));
    } else if (m.score > needed) {
      needed = m.score;
      chosen = m.contrast;
    }
  }
  return chosen;
}

ContrastChoice ChooseContrast(const imaging::LoadedPicture& loaded, FrameExtractionArea& area,
                              std::vector<std::uint8_t>& storedRows) {
  const auto start = std::chrono::steady_clock::now();
  ContrastChoice choice;
  // Where the picture lies on the frame: the canvas around it and the edge
  // between them are no part of the finger.
  FrameArea pictureArea;
  if (!loaded.readerFile)
    pictureArea = {(kSide - loaded.picture.width) / 2, (kSide - loaded.picture.height) / 2,
                   loaded.picture.width, loaded.picture.height};
  constexpr std::size_t kCount = std::size(kAutoCandidates);
  std::vector<std::uint8_t> rows[kCount], frames[kCount];
  for (std::size_t k = 0; k < kCount; ++k) {
    rows[k] = imaging::PlaceOnReader(loaded, kAutoCandidates[k]);
    PrepareFrameExtraction(area, rows[k].data(), true, nullptr);
    ContrastMeasure m = MeasureFrame(area.frame, pictureArea);
    m.contrast = kAutoCandidates[k];
    choice.measures.push_back(m);
    if (k + 1 < kCount) frames[k].assign(area.frame, area.frame + kFrameSize);
  }
  choice.chosen = PreferredContrast(choice.measures);
  const std::size_t best = static_cast<std::size_t>(
      std::find(std::begin(kAutoCandidates), std::end(kAutoCandidates), choice.chosen) -
      std::begin(kAutoCandidates));
  storedRows.swap(rows[best]);
  // Every candidate was prepared alike but for its frame: the best one's
  // frame back is the best one prepared (the last one's is still there).
  if (best + 1 < kCount) std::copy(frames[best].begin(), frames[best].end(), area.frame);
  choice.nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  return choice;
}

Json ContrastChoiceJson(const ContrastChoice& choice) {
  const auto rounded = [](double value) { return std::round(value * 1e4) / 1e4; };
  Json measures = Json::array();
  for (const ContrastMeasure& m : choice.measures)
    measures.push_back({{"contrast", imaging::ContrastName(m.contrast)},
                        {"score", rounded(m.score)},
                        {"measured_blocks", m.measuredBlocks},
                        {"ridge_blocks", m.ridgeBlocks},
                        {"coherence", rounded(m.coherence)}});
  return {{"chosen", imaging::ContrastName(choice.chosen)}, {"measures", measures}};
}

}  // namespace ridgekit::tool
