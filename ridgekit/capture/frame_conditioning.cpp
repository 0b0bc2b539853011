#include "capture/frame_conditioning.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ridgekit {

namespace {

using namespace conditioning;

constexpr int kThresholdOffset = 5;
// A box of 121 pixels is flat below a mean absolute deviation of 12.
constexpr int kFlatBoxSum = kBox * kBox * 12;
// s / 121 for every box sum s up to 30,855: (s * 4333) >> 19, taken as the
// high half of a 16-bit product shifted by 3.
constexpr unsigned kMeanMultiplier = 4333;
constexpr int kMeanShift = 3;

constexpr std::uint8_t kZeroRow[kWidth] = {};

// The row passes of the plain form, one pixel at a time.
struct PortableRows {
  // sums[x] += entering[x] - leaving[x] over the 400 columns.
  static void AddRow(std::uint16_t* sums, const std::uint8_t* entering,
                     const std::uint8_t* leaving) {
    for (int x = 0; x < kWidth; ++x) {
      sums[x] = static_cast<std::uint16_t>(sums[x] + entering[x] - leaving[x]);
    }
  }

  // out[x] = the sum of columnSums[x - 5 .. x + 5], 0 in the five outermost
  // columns on each side.
  static void BoxRow(const std::uint16_t* columnSums, std::uint16_t*, std::uint16_t*,
                     std::uint16_t* out) {
    unsigned sum = 0;
    for (int x = 0; x < kBox; ++x) sum += columnSums[x];
    for (int x = 0; x < kHalfBox; ++x) out[x] = 0;
    for (int x = kHalfBox;; ++x) {
      out[x] = static_cast<std::uint16_t>(sum);
      if (x + kHalfBox + 1 >= kWidth) break;
      sum += columnSums[x + kHalfBox + 1];
      sum -= columnSums[x - kHalfBox];
    }
    for (int x = kWidth - kHalfBox; x < kWidth; ++x) out[x] = 0;
  }

  static void MeanRow(const std::uint8_t* pixels, const std::uint16_t* boxSums,
                      std::uint8_t* threshold, std::uint8_t* deviation) {
    for (int x = 0; x < kWidth; ++x) {
      const int mean = boxSums[x] / (kBox * kBox);
      const int pixel = pixels[x];
      threshold[x] = pixel > mean + kThresholdOffset ? 255 : 0;
      deviation[x] = static_cast<std::uint8_t>(pixel > mean ? pixel - mean : mean - pixel);
    }
  }

  static void FinalRow(const std::uint16_t* boxSums, const std::uint8_t* threshold,
                       std::uint8_t* out) {
    for (int x = 0; x < kWidth; ++x) out[x] = boxSums[x] < kFlatBoxSum ? 255 : threshold[x];
  }
};

#if defined(__SSE2__)
// The same passes on eight 16-bit or sixteen 8-bit lanes. The sums tables
// are aligned to 64 bytes; the pixel rows may lie anywhere.
struct VectorRows {
  static void AddRow(std::uint16_t* sums, const std::uint8_t* entering,
                     const std::uint8_t* leaving) {
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < kWidth; x += 16) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + x));
      const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + x));
      __m128i* at = reinterpret_cast<__m128i*>(sums + x);
      const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
      const __m128i high =
          _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
      _mm_store_si128(at, _mm_add_epi16(_mm_load_si128(at), low));
      _mm_store_si128(at + 1, _mm_add_epi16(_mm_load_si128(at + 1), high));
    }
  }

  static __m128i Load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  // Eleven columns as 8 + 2 + 1: pairs, then sums of four, then the box.
  // The columns past 399 are zero (padding), and what lands beyond column
  // 394 is cleared afterwards.
  static void BoxRow(const std::uint16_t* columnSums, std::uint16_t* pairs, std::uint16_t* quads,
                     std::uint16_t* out) {
    for (int x = 0; x < kWidth + 8; x += 8) {
      _mm_store_si128(reinterpret_cast<__m128i*>(pairs + x),
                      _mm_add_epi16(Load(columnSums + x), Load(columnSums + x + 1)));
    }
    for (int x = 0; x < kWidth; x += 8) {
      _mm_store_si128(reinterpret_cast<__m128i*>(quads + x),
                      _mm_add_epi16(Load(pairs + x), Load(pairs + x + 2)));
    }
    for (int x = 0; x < kWidth - kBox + 1; x += 8) {
      const __m128i eight = _mm_add_epi16(Load(quads + x), Load(quads + x + 4));
      const __m128i three = _mm_add_epi16(Load(pairs + x + 8), Load(columnSums + x + 10));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kHalfBox + x), _mm_add_epi16(eight, three));
    }
    for (int x = 0; x < kHalfBox; ++x) out[x] = 0;
    for (int x = kWidth - kHalfBox; x < kWidth; ++x) out[x] = 0;
  }

  static void MeanRow(const std::uint8_t* pixels, const std::uint16_t* boxSums,
                      std::uint8_t* threshold, std::uint8_t* deviation) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(kMeanMultiplier));
    const __m128i offset = _mm_set1_epi16(kThresholdOffset);
    for (int x = 0; x < kWidth; x += 16) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
      __m128i above[2], apart[2];
      for (int half = 0; half < 2; ++half) {
        const __m128i pixel = half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero);
        const __m128i mean =
            _mm_srli_epi16(_mm_mulhi_epu16(Load(boxSums + x + 8 * half), multiplier), kMeanShift);
        above[half] = _mm_cmpgt_epi16(pixel, _mm_add_epi16(mean, offset));
        apart[half] = _mm_or_si128(_mm_subs_epu16(pixel, mean), _mm_subs_epu16(mean, pixel));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(threshold + x),
                       _mm_packs_epi16(above[0], above[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(deviation + x),
                       _mm_packus_epi16(apart[0], apart[1]));
    }
  }

  static void FinalRow(const std::uint16_t* boxSums, const std::uint8_t* threshold,
                       std::uint8_t* out) {
    const __m128i flat = _mm_set1_epi16(kFlatBoxSum);
    for (int x = 0; x < kWidth; x += 16) {
      const __m128i low = _mm_cmplt_epi16(Load(boxSums + x), flat);
      const __m128i high = _mm_cmplt_epi16(Load(boxSums + x + 8), flat);
      const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(threshold + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_or_si128(kept, _mm_packs_epi16(low, high)));
    }
  }
};
#else
using VectorRows = PortableRows;
#endif

bool Overlap(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + size && y < x + size;
}

// One sweep down the image: row r of the pixels enters the column sums of
// the first box; once 11 rows are in, the mean row five above it gives its
// threshold and deviation rows, and the deviation row enters the column
// sums of the second box; once 11 deviation rows are in, the frame row five
// above the last is final. Everything a row needs stays in the first level
// of the cache.
template <class Rows>
void Condition(FrameConditioning& c, const std::uint8_t* pixels, bool rowsBottomUp,
               std::uint8_t* frame) {
  if (Overlap(frame, pixels, sizeof c.input)) {
    std::memcpy(c.input, pixels, sizeof c.input);
    pixels = c.input;
  }
  std::memset(c.columnSums, 0, sizeof c.columnSums);
  std::memset(c.deviationColumnSums, 0, sizeof c.deviationColumnSums);
  const auto pixelRow = [&](int y) { return pixels + y * kWidth; };
  // Outside the rows that have a box, the mean is 0 and the deviation is
  // the pixel itself.
  const auto deviationRow = [&](int y) -> const std::uint8_t* {
    return y < kHalfBox || y >= kHeight - kHalfBox ? pixelRow(y) : c.deviation[y % kRingRows];
  };
  const auto frameRow = [&](int y) {
    return frame + (rowsBottomUp ? kHeight - 1 - y : y) * kWidth;
  };
  const auto enterDeviation = [&](int y) {
    Rows::AddRow(c.deviationColumnSums, deviationRow(y), y >= kBox ? deviationRow(y - kBox) : kZeroRow);
    if (y < kBox - 1) return;
    const int centre = y - kHalfBox;
    Rows::BoxRow(c.deviationColumnSums, c.pairs, c.quads, c.boxSums);
    Rows::FinalRow(c.boxSums, c.threshold[centre % kRingRows], frameRow(centre));
  };
  for (int r = 0; r < kHeight; ++r) {
    Rows::AddRow(c.columnSums, pixelRow(r), r >= kBox ? pixelRow(r - kBox) : kZeroRow);
    if (r >= kBox - 1) {
      const int centre = r - kHalfBox;
      Rows::BoxRow(c.columnSums, c.pairs, c.quads, c.boxSums);
      Rows::MeanRow(pixelRow(centre), c.boxSums, c.threshold[centre % kRingRows],
                    c.deviation[centre % kRingRows]);
    }
    if (r >= kHalfBox) enterDeviation(r - kHalfBox);
  }
  for (int y = kHeight - kHalfBox; y < kHeight; ++y) enterDeviation(y);
  // The boxes of the outermost rows sum to 0: flat.
  for (int y = 0; y < kHalfBox; ++y) {
    std::memset(frameRow(y), 255, kWidth);
    std::memset(frameRow(kHeight - 1 - y), 255, kWidth);
  }
}

}  // namespace

void ConditionFrame(FrameConditioning& conditioning, const std::uint8_t* pixels, bool rowsBottomUp,
                    std::uint8_t* frame) {
  Condition<VectorRows>(conditioning, pixels, rowsBottomUp, frame);
}

void ConditionFramePortable(FrameConditioning& conditioning, const std::uint8_t* pixels,
                            bool rowsBottomUp, std::uint8_t* frame) {
  Condition<PortableRows>(conditioning, pixels, rowsBottomUp, frame);
}

}  // namespace ridgekit
