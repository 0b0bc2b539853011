/*
 * Decides whether two codes' orientation maps agree by sliding one over the other and scoring each
 * overlap by its mean class distance. CompareOrientation unpacks both maps into local arrays,
 * builds the shift windows, and holds the lowest mean against the mode's threshold. Stored values
 * stay as read until OrientationDistance turns them into angle-ordered classes, cell by cell.
 */
#include "match/orientation_compare.h"

#include "extract/feature_code.h"

namespace ridgekit {

namespace {

// Stored values 0..7 are the block direction codes renumbered to angle order.
constexpr int kClassOfStored[8] = {0, 2, 4, 6, 3, 1, 7, 5};
constexpr int kClasses = 8;

// Indexed by mode: mode 0 accepts the largest mean and mode 2 the smallest. Over the unshifted 256
// cells, the distances may sum to at most 144, 104 or 81.
constexpr double kModeThreshold[] = {0.56637, 0.41013, 0.320292};
constexpr int kModes = 3;

constexpr int kMaxShift = 3;
constexpr int kShifts = (2 * kMaxShift + 1) * (2 * kMaxShift + 1);

constexpr ResultCode kNoOrientationMap = -23;
constexpr ResultCode kDisagree = -1;
constexpr int kAgreementValue = 500;

struct ShiftWindow {
  std::int16_t xStart, xEnd, yStart, yEnd;  // cells of the enrolled map, ends exclusive
  std::int16_t sx, sy;
  std::int16_t area;
};

// Rebuilt by every comparison, in the comparison's own storage, so that
// comparisons in several threads share nothing.
struct ShiftWindowTable {
  ShiftWindow window[kShifts];
};

constexpr int Max(int a, int b) { return a > b ? a : b; }
constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr int Abs(int a) { return a < 0 ? -a : a; }

// Each window keeps both r, c and r + sy, c + sx inside the map. With sx = 3, enrolled columns
// 0..12 meet primary columns 3..15; with sx = -3, columns 3..15 meet 0..12. The smallest overlap
// is 13 * 13 = 169 cells, so area is never zero.
void BuildShiftWindows(ShiftWindowTable* table) {
  ShiftWindow* shiftWindows = table->window;
  int k = 0;
  for (int sy = -kMaxShift; sy <= kMaxShift; ++sy) {
    for (int sx = -kMaxShift; sx <= kMaxShift; ++sx) {
      shiftWindows[k++] = {static_cast<std::int16_t>(Max(0, -sx)),
                           static_cast<std::int16_t>(Min(kOrientationMapSide, kOrientationMapSide - sx)),
                           static_cast<std::int16_t>(Max(0, -sy)),
                           static_cast<std::int16_t>(Min(kOrientationMapSide, kOrientationMapSide - sy)),
                           static_cast<std::int16_t>(sx),
                           static_cast<std::int16_t>(sy),
                           static_cast<std::int16_t>((kOrientationMapSide - Abs(sx)) *
                                                     (kOrientationMapSide - Abs(sy)))};
    }
  }
}

double MeanDistance(const std::uint8_t primary[kOrientationMapSide][kOrientationMapSide],
                    const std::uint8_t enrolled[kOrientationMapSide][kOrientationMapSide],
                    const ShiftWindow& window) {
  int sum = 0;
  for (int r = window.yStart; r < window.yEnd; ++r)
    for (int c = window.xStart; c < window.xEnd; ++c)
      sum += OrientationDistance(primary[r + window.sy][c + window.sx], enrolled[r][c]);
  // Dividing by the overlap lets shifts of different areas compete on equal terms.
  return static_cast<double>(sum) / window.area;
}

}  // namespace

int OrientationClass(int stored) {
  return stored >= 0 && stored < kClasses ? kClassOfStored[stored] : kUndefinedOrientation;
}

int OrientationDistance(int storedA, int storedB) {
  const int a = OrientationClass(storedA), b = OrientationClass(storedB);
  if (a == kUndefinedOrientation || b == kUndefinedOrientation) return kClasses / 2;
  // Stored 0 and 6 are classes 0 and 7: the difference 7 exceeds 4, so the distance is 8 - 7 = 1.
  const int d = Abs(a - b);
  return d > kClasses / 2 ? kClasses - d : d;
}

void ReadOrientationMap(const std::uint8_t* plainCode,
                        std::uint8_t map[kOrientationMapSide][kOrientationMapSide]) {
  std::uint8_t* cells = &map[0][0];
  for (int i = 0; i < kOrientationBlockSize; ++i) {
    const std::uint8_t packed = plainCode[kCodeOrientationBlock + i];
    // High half first, row after row: byte 9 fills row 1, columns 2 and 3.
    cells[2 * i] = packed >> 4;
    cells[2 * i + 1] = packed & 0x0F;
  }
}

ResultCode CompareOrientation(const std::uint8_t* primaryPlain, const std::uint8_t* enrolledPlain,
                              int mode, int* value) {
  *value = 0;
  // Tested before the mode, so a missing map gives -23 even when the mode is out of range.
  if (primaryPlain[kCodeOrientationFlag] != 1 || enrolledPlain[kCodeOrientationFlag] != 1)
    return kNoOrientationMap;
  if (mode < 0 || mode >= kModes) return kDisagree;

  std::uint8_t primary[kOrientationMapSide][kOrientationMapSide];
  std::uint8_t enrolled[kOrientationMapSide][kOrientationMapSide];
  ReadOrientationMap(primaryPlain, primary);
  ReadOrientationMap(enrolledPlain, enrolled);

  ShiftWindowTable shifts;
  BuildShiftWindows(&shifts);
  // Above any possible mean, which is at most 4, so the first window always replaces it.
  double best = 65535.0;
  for (const ShiftWindow& window : shifts.window) {
    const double mean = MeanDistance(primary, enrolled, window);
    if (mean < best) best = mean;
  }
  // A mean equal to the threshold still agrees.
  if (best > kModeThreshold[mode]) return kDisagree;
  *value = kAgreementValue;
  return kOk;
}

}  // namespace ridgekit
