/*
 * Enhances ridges block by block with two short line filters, one across the ridges and one along
 * them. FilterRidges pads the image into planes.grey, filters the blocks in or next to the mask
 * into planes.across, and only then filters the mask's own blocks from there into the response.
 * The kernels come from a shared bank of quantised orientations and periods, built on first use
 * and looked up by KernelsOfBlock. FilterPixelPlain recomputes a single response from planes.grey,
 * so it needs a FilterRidges call on the same planes first.
 */
#include "template/contextual_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgekit::templates {

namespace {

constexpr int kOrientationBins = 32;  // 5.6 degrees apart
constexpr float kPeriodStep = 0.5f;
// Both ends of the range get a bin, hence the 1: a range of 10 pixels in steps of 0.5 gives 21
// bins.
constexpr int kPeriodBins = static_cast<int>((kMaxPeriod - kMinPeriod) / kPeriodStep) + 1;
constexpr float kAcrossSigma = 0.45f;  // of the period: about one and a half waves pass
// Together with the block side this must stay within FilterPlanes::kMargin, as FilterBlock reads
// without bounds checks.
constexpr int kMaxAcrossRadius = 12;
constexpr float kAlongSigma = 3.5f;
constexpr int kAlongRadius = 6;
constexpr int kMaxTaps = 2 * kMaxAcrossRadius + 1;

// Offsets from the filtered pixel and their weights; only the first taps entries are set.
struct Kernel {
  int taps = 0;
  int dx[kMaxTaps];
  int dy[kMaxTaps];
  float weight[kMaxTaps];
};

struct KernelPair {
  Kernel across;
  Kernel along;
};

// Stops one bin short of half a turn, where a ridge has the same orientation as at 0: bin 31 is
// 174.4 degrees.
float BinOrientation(int bin) {
  return (bin + 0.0f) * std::numbers::pi_v<float> / kOrientationBins;
}
float BinPeriod(int bin) { return kMinPeriod + bin * kPeriodStep; }

Kernel AcrossKernel(float orientation, float period) {
  const double tx = std::cos(orientation), ty = std::sin(orientation);
  const double nx = -ty, ny = tx;
  const double sigma = kAcrossSigma * period;
  // A period of 10 gives sigma 4.5 and radius ceil(7.2) = 8, so 17 taps; the cap keeps long
  // periods within the arrays.
  const int radius = std::min(kMaxAcrossRadius, static_cast<int>(std::ceil(1.6 * sigma)));
  Kernel k;
  double distance[kMaxTaps], envelope[kMaxTaps];
  double envelopeSum = 0, cosineSum = 0;
  for (int t = -radius; t <= radius; ++t) {
    // Rounding can put two steps on one pixel: at 45 degrees t = 1 and t = 2 both give (-1, 1).
    // Both taps stay, and the sums below count both, so the normalisation still holds.
    const int dx = static_cast<int>(std::lround(t * nx));
    const int dy = static_cast<int>(std::lround(t * ny));
    const int i = k.taps++;
    k.dx[i] = dx;
    k.dy[i] = dy;
    distance[i] = dx * nx + dy * ny;
    // How far rounding moved the pixel off the line across the ridges; the envelope lowers its
    // weight for that.
    const double along = dx * tx + dy * ty;
    envelope[i] = std::exp(-distance[i] * distance[i] / (2 * sigma * sigma) -
                           along * along / (2 * kAlongSigma * kAlongSigma));
    envelopeSum += envelope[i];
    cosineSum += envelope[i] * std::cos(2 * std::numbers::pi * distance[i] / period);
  }
  // Free of a constant part, then unit gain for a wave of the period.
  const double offset = cosineSum / envelopeSum;
  double gain = 0;
  double raw[kMaxTaps];
  for (int i = 0; i < k.taps; ++i) {
    const double wave = std::cos(2 * std::numbers::pi * distance[i] / period);
    // The raw weights sum to cosineSum - offset * envelopeSum = 0, which is what cancels flat
    // grey.
    raw[i] = envelope[i] * (wave - offset);
    // Accumulates the kernel's answer to a unit wave with its crest on the centre pixel; dividing
    // by it makes that answer 1.
    gain += raw[i] * wave;
  }
  for (int i = 0; i < k.taps; ++i) k.weight[i] = static_cast<float>(raw[i] / gain);
  return k;
}

Kernel AlongKernel(float orientation) {
  const double tx = std::cos(orientation), ty = std::sin(orientation);
  Kernel k;
  double sum = 0;
  double raw[kMaxTaps];
  for (int s = -kAlongRadius; s <= kAlongRadius; ++s) {
    const int i = k.taps++;
    k.dx[i] = static_cast<int>(std::lround(s * tx));
    k.dy[i] = static_cast<int>(std::lround(s * ty));
    const double d = std::hypot(k.dx[i], k.dy[i]);
    raw[i] = std::exp(-d * d / (2 * kAlongSigma * kAlongSigma));
    sum += raw[i];
  }
  // The weights are positive and sum to 1, so values that are constant along the ridge pass
  // unchanged.
  for (int i = 0; i < k.taps; ++i) k.weight[i] = static_cast<float>(raw[i] / sum);
  return k;
}

// Built once, on first use (thread-safe as every function-local static).
const std::vector<KernelPair>& KernelBank() {
  static const std::vector<KernelPair> bank = [] {
    // Periods run fastest within an orientation; KernelsOfBlock must index with the same layout.
    std::vector<KernelPair> kernels(kOrientationBins * kPeriodBins);
    for (int o = 0; o < kOrientationBins; ++o)
      for (int p = 0; p < kPeriodBins; ++p)
        kernels[o * kPeriodBins + p] = {AcrossKernel(BinOrientation(o), BinPeriod(p)),
                                        AlongKernel(BinOrientation(o))};
    return kernels;
  }();
  return bank;
}

const KernelPair& KernelsOfBlock(const OrientationField& field, const std::vector<float>& period,
                                 int cell) {
  const float turns = field.orientation[cell] / std::numbers::pi_v<float>;
  // Rounding can reach bin 32, which the remainder turns into bin 0: 0.99 of half a turn gives
  // 31.68, then 32, then 0. The orientation must not be negative, since % keeps the sign and the
  // index would be too.
  const int o = static_cast<int>(std::lround(turns * kOrientationBins)) % kOrientationBins;
  // Periods outside the bank's range take its first or last bin.
  const int p = std::clamp(static_cast<int>(std::lround((period[cell] - kMinPeriod) / kPeriodStep)),
                           0, kPeriodBins - 1);
  return KernelBank()[o * kPeriodBins + p];
}

// Needs an image of at least one pixel each way, or the clamps have no valid range.
void PadImage(const WorkingImage& image, FilterPlanes& planes) {
  constexpr int m = FilterPlanes::kMargin;
  planes.width = image.width + 2 * m;
  planes.height = image.height + 2 * m;
  const std::size_t size = static_cast<std::size_t>(planes.width) * planes.height;
  planes.grey.resize(size);
  // Cleared on each call because the first pass skips blocks away from the mask and never writes
  // the margin, yet the second pass can read the margin at the image's edge.
  planes.across.assign(size, 0.0f);
  for (int y = 0; y < planes.height; ++y) {
    const int sy = std::clamp(y - m, 0, image.height - 1);
    float* row = planes.grey.data() + static_cast<std::size_t>(y) * planes.width;
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(sy) * image.width;
    for (int x = 0; x < planes.width; ++x) row[x] = source[std::clamp(x - m, 0, image.width - 1)];
  }
}

// One kernel over the pixels of one block, eight of a row at a time: every
// tap of a block reads the same offset, so the inner loop runs over
// neighbouring pixels and vectorises. input and output point at the block's
// first pixel; a block cut by the image's edge still sums eight pixels a row
// (the margin holds them) but writes only its own.
void FilterBlock(const float* input, std::ptrdiff_t inputStride, float* output,
                 std::ptrdiff_t outputStride, const Kernel& kernel, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const float* row = input + y * inputStride;
    // Summed at full block width so the inner loop has a constant length; input and output must
    // not overlap.
    float sum[kBlockSide] = {};
    for (int i = 0; i < kernel.taps; ++i) {
      const float* source = row + kernel.dy[i] * inputStride + kernel.dx[i];
      const float w = kernel.weight[i];
      for (int j = 0; j < kBlockSide; ++j) sum[j] += w * source[j];
    }
    float* out = output + y * outputStride;
    // The response has no margin, so writing past width there would spill into the next row.
    for (int j = 0; j < width; ++j) out[j] = sum[j];
  }
}

// Also asks about cells one step outside the field when the block lies on its border.
bool NearMask(const ForegroundMask& mask, int c, int r) {
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc)
      if (mask.At(c + dc, r + dr)) return true;
  return false;
}

}  // namespace

void FilterRidges(const WorkingImage& image, const OrientationField& field,
                  const ForegroundMask& mask, const std::vector<float>& period,
                  FilterPlanes& planes, RidgeResponse& response) {
  constexpr int m = FilterPlanes::kMargin;
  PadImage(image, planes);
  const std::ptrdiff_t stride = planes.width;
  // The second pass reads the first up to a block beyond the mask.
  for (int r = 0; r < field.rows; ++r) {
    for (int c = 0; c < field.columns; ++c) {
      // Blocks just outside the mask are filtered with their own kernels, so their orientation and
      // period entries are used too.
      if (!NearMask(mask, c, r)) continue;
      const int x0 = c * kBlockSide, y0 = r * kBlockSide;
      const std::ptrdiff_t at = (y0 + m) * stride + x0 + m;
      FilterBlock(planes.grey.data() + at, stride, planes.across.data() + at, stride,
                  KernelsOfBlock(field, period, field.Cell(c, r)).across,
                  std::min(kBlockSide, image.width - x0), std::min(kBlockSide, image.height - y0));
    }
  }
  response.width = image.width;
  response.height = image.height;
  response.values.assign(static_cast<std::size_t>(image.width) * image.height, 0.0f);
  // Starts only after the first pass is complete, since a block's taps along the ridge reach up to
  // 6 pixels into its neighbours, whichever side they lie on.
  for (int r = 0; r < field.rows; ++r) {
    for (int c = 0; c < field.columns; ++c) {
      if (!mask.At(c, r)) continue;
      const int x0 = c * kBlockSide, y0 = r * kBlockSide;
      FilterBlock(planes.across.data() + (y0 + m) * stride + x0 + m, stride,
                  response.values.data() + static_cast<std::ptrdiff_t>(y0) * image.width + x0,
                  image.width, KernelsOfBlock(field, period, field.Cell(c, r)).along,
                  std::min(kBlockSide, image.width - x0), std::min(kBlockSide, image.height - y0));
    }
  }
}

// Does not consult the mask, so it is comparable with FilterRidges only for pixels in mask blocks;
// x and y must lie inside the image.
float FilterPixelPlain(const FilterPlanes& planes, const OrientationField& field,
                       const std::vector<float>& period, int x, int y) {
  constexpr int m = FilterPlanes::kMargin;
  const int cell = field.Cell(x / kBlockSide, y / kBlockSide);
  const KernelPair& kernels = KernelsOfBlock(field, period, cell);
  float total = 0;
  for (int s = 0; s < kernels.along.taps; ++s) {
    const int ax = x + kernels.along.dx[s], ay = y + kernels.along.dy[s];
    // The first pass at (ax, ay), with the kernel of the block that holds
    // it; 0 beyond the image, where it is never computed.
    float first = 0;
    // Tested before the block lookup, because integer division would take ax = -1 to column 0
    // instead of rejecting it. The padded size less both margins is the image's size.
    if (ax >= 0 && ay >= 0 && ax < field.columns * kBlockSide && ay < field.rows * kBlockSide &&
        ax < planes.width - 2 * m && ay < planes.height - 2 * m) {
      const Kernel& across =
          KernelsOfBlock(field, period, field.Cell(ax / kBlockSide, ay / kBlockSide)).across;
      for (int i = 0; i < across.taps; ++i)
        first += across.weight[i] *
                 planes.grey[static_cast<std::size_t>(ay + m + across.dy[i]) * planes.width + ax +
                             m + across.dx[i]];
    }
    total += kernels.along.weight[s] * first;
  }
  return total;
}

}  // namespace ridgekit::templates
