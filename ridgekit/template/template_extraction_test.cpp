// The whole-finger extraction through its stages: the drawn finger's ending
// and bifurcation found where they are drawn, with their types and angles,
// turned and at other resolutions; the mask of a picture with a blank
// border; the direction field and the ridge period of known ridges; real
// images.
#include "template/template_extraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "template/drawn_ridges_for_test.h"
#include "testing/working_dir.h"

namespace ridgekit::templates {
namespace {

using testing::DrawnFinger;

// The layout points into pixels and holds no copy, so the vector must outlive it; a temporary
// would leave the pointer dangling.
ImageLayout LayoutOf(const std::vector<std::uint8_t>& pixels, int width, int height,
                     int resolution) {
  ImageLayout layout;
  layout.pixels = pixels.data();
  layout.size = static_cast<std::int64_t>(pixels.size());
  layout.width = width;
  layout.height = height;
  layout.resolution = resolution;
  return layout;
}

// The remainder folds the difference into -180 to 180, so angles on both sides of 0 compare well:
// 359 and 2 differ by 357, which becomes -3 and gives 3.
double AngleGap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// The one minutia of a type, or fails.
const TemplateMinutia* OnlyOf(const FingerTemplate& t, MinutiaType type) {
  const TemplateMinutia* found = nullptr;
  for (const TemplateMinutia& m : t.minutiae) {
    if (m.type != type) continue;
    // A second one gives null just as none does, so the caller's ASSERT_NE fails in both cases and
    // the pointer is never read.
    if (found) return nullptr;
    found = &m;
  }
  return found;
}

// The drawing is held as a function, so the picture is made when the test runs and not when the
// suite is registered.
struct TurnCase {
  const char* name;
  DrawnFinger (*draw)();
};

DrawnFinger Plain() { return testing::DrawnEndingAndBifurcation(); }
DrawnFinger Turned() { return testing::Transposed(Plain()); }
DrawnFinger Mirror() { return testing::Mirrored(Plain()); }

class DrawnFingerTest : public ::testing::TestWithParam<TurnCase> {};

// The image is given as 500 dpi, the working resolution, so the drawn positions are compared
// without scaling. Each case takes its expected places and angles from the finger it has drawn.
TEST_P(DrawnFingerTest, FindsTheEndingAndTheBifurcationWhereTheyAreDrawn) {
  const DrawnFinger finger = GetParam().draw();
  TemplateWork work;
  FingerTemplate result;
  ASSERT_EQ(
      ExtractTemplate(LayoutOf(finger.pixels, finger.width, finger.height, 500), work, result),
      kOk);
  // The ridges cut by the blank border end there: none of those is kept.
  ASSERT_EQ(result.minutiae.size(), 2u);
  const TemplateMinutia* ending = OnlyOf(result, MinutiaType::kEnding);
  const TemplateMinutia* bifurcation = OnlyOf(result, MinutiaType::kBifurcation);
  ASSERT_NE(ending, nullptr);
  ASSERT_NE(bifurcation, nullptr);
  EXPECT_LT(std::hypot(ending->x - finger.endingX, ending->y - finger.endingY), 5.0);
  EXPECT_LT(std::hypot(bifurcation->x - finger.bifurcationX, bifurcation->y - finger.bifurcationY),
            5.0);
  EXPECT_LT(AngleGap(ending->angle, finger.endingAngle), 10.0) << ending->angle;
  EXPECT_LT(AngleGap(bifurcation->angle, finger.bifurcationAngle), 10.0) << bifurcation->angle;
  for (const TemplateMinutia* m : {ending, bifurcation}) {
    EXPECT_GE(m->quality, 50);
    EXPECT_LE(m->quality, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, DrawnFingerTest,
                         ::testing::Values(TurnCase{"plain", Plain}, TurnCase{"transposed", Turned},
                                           TurnCase{"mirrored", Mirror}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drawn finger enlarged by whole pixels as a reader of a finer
// resolution would see it (factor 2 at 1000 dpi, 3/2 at 750 dpi).
std::vector<std::uint8_t> Enlarged(const DrawnFinger& f, int numerator, int denominator,
                                   int& side) {
  // Both sides come from the width, so the drawing must be square. The division rounds down.
  side = f.width * numerator / denominator;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side);
  // Each pixel copies the source pixel its position falls in, without blending. At 3/2, columns 0,
  // 1, 2, 3 read source columns 0, 0, 1, 2, so every other source column is doubled.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      out[y * side + x] =
          f.pixels[(y * denominator / numerator) * f.width + x * denominator / numerator];
  return out;
}

// The fraction must equal resolution / 500, as 750 / 500 is 3/2; otherwise the ridges would have
// another spacing at the working resolution than the one drawn.
struct ResolutionCase {
  int resolution;
  int numerator;
  int denominator;
};

class ResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionTest, PlacesTheMinutiaeInTheImagesOwnPixels) {
  const ResolutionCase c = GetParam();
  const DrawnFinger finger = Plain();
  int side = 0;
  const std::vector<std::uint8_t> pixels = Enlarged(finger, c.numerator, c.denominator, side);
  TemplateWork work;
  FingerTemplate result;
  ASSERT_EQ(ExtractTemplate(LayoutOf(pixels, side, side, c.resolution), work, result), kOk);
  EXPECT_EQ(result.width, side);
  EXPECT_EQ(result.resolution, c.resolution);
  ASSERT_EQ(result.minutiae.size(), 2u);
  // Positions and their tolerance grow with the picture: 5 pixels become 7.5 at 750 dpi and 10 at
  // 1000 dpi. The angles stay as drawn, because both axes are enlarged alike.
  const double scale = static_cast<double>(c.numerator) / c.denominator;
  const TemplateMinutia* ending = OnlyOf(result, MinutiaType::kEnding);
  const TemplateMinutia* bifurcation = OnlyOf(result, MinutiaType::kBifurcation);
  ASSERT_NE(ending, nullptr);
  ASSERT_NE(bifurcation, nullptr);
  EXPECT_LT(std::hypot(ending->x - finger.endingX * scale, ending->y - finger.endingY * scale),
            5.0 * scale);
  EXPECT_LT(std::hypot(bifurcation->x - finger.bifurcationX * scale,
                       bifurcation->y - finger.bifurcationY * scale),
            5.0 * scale);
  EXPECT_LT(AngleGap(ending->angle, finger.endingAngle), 10.0);
  EXPECT_LT(AngleGap(bifurcation->angle, finger.bifurcationAngle), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ResolutionTest,
                         ::testing::Values(ResolutionCase{1000, 2, 1}, ResolutionCase{750, 3, 2},
                                           ResolutionCase{500, 1, 1}),
                         [](const auto& info) { return std::to_string(info.param.resolution); });

TEST(TemplateMask, CoversThePatternAndNotTheBlankBorder) {
  const DrawnFinger finger = Plain();
  TemplateWork work;
  FingerTemplate result;
  ASSERT_EQ(
      ExtractTemplate(LayoutOf(finger.pixels, finger.width, finger.height, 500), work, result),
      kOk);
  int inside = 0, outside = 0;
  for (int r = 0; r < work.mask.rows; ++r) {
    for (int c = 0; c < work.mask.columns; ++c) {
      const int left = c * kBlockSide, top = r * kBlockSide;
      // A blank block lies wholly outside the pattern, and a ridged one at least 8 pixels inside
      // it. Blocks between are not judged: were patternLeft 100, column 11 (pixels 88 to 95) would
      // be blank, columns 12 and 13 undecided, and column 14 (from 112) the first that could be
      // ridged.
      const bool blank = left + kBlockSide <= finger.patternLeft ||
                         top + kBlockSide <= finger.patternTop || left >= finger.patternRight ||
                         top >= finger.patternBottom;
      const bool ridged = left >= finger.patternLeft + 8 && top >= finger.patternTop + 8 &&
                          left + kBlockSide <= finger.patternRight - 8 &&
                          top + kBlockSide <= finger.patternBottom - 8;
      if (blank) {
        EXPECT_FALSE(work.mask.At(c, r)) << c << "," << r;
        ++outside;
      }
      if (ridged) {
        EXPECT_TRUE(work.mask.At(c, r)) << c << "," << r;
        ++inside;
      }
    }
  }
  // These floors keep the test from passing when the conditions above pick out few blocks or none.
  EXPECT_GT(inside, 200);
  EXPECT_GT(outside, 300);
}

TEST(TemplateMask, AnEvenGreyImageHoldsNoFinger) {
  const std::vector<std::uint8_t> grey(200 * 300, 180);
  TemplateWork work;
  FingerTemplate result;
  // The extraction returns before it measures periods or looks for minutiae, but it has already
  // copied the image's size into the result, hence the width checked below.
  EXPECT_EQ(ExtractTemplate(LayoutOf(grey, 200, 300, 500), work, result), kNoFingerArea);
  EXPECT_TRUE(result.minutiae.empty());
  EXPECT_EQ(result.width, 200);
}

// Blocks of the drawn finger away from the ramps, where every ridge runs
// straight across.
template <class Check>
void ForStraightBlocks(const DrawnFinger& finger, Check check) {
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const int left = c * kBlockSide, top = r * kBlockSide;
      // The right edge may reach 104 but not pass it: column 12 ends at 12 * 8 + 8 = 104 and is
      // the last one taken. On the other three sides, 24 pixels of the pattern are left out.
      if (left < finger.patternLeft + 24 || top < finger.patternTop + 24 || left + 8 > 104 ||
          top + 8 > finger.patternBottom - 24)
        continue;
      check(c, r);
    }
}

TEST(TemplateDirectionField, FollowsStraightRidges) {
  for (bool transposed : {false, true}) {
    const DrawnFinger finger = transposed ? Turned() : Plain();
    TemplateWork work;
    FingerTemplate result;
    ASSERT_EQ(
        ExtractTemplate(LayoutOf(finger.pixels, finger.width, finger.height, 500), work, result),
        kOk);
    const double expected = transposed ? 90 : 0;
    int checked = 0;
    // The blocks are chosen on the plain drawing in both rounds; for the transposed one, column
    // and row are swapped to reach the same ridges, whose direction is then 90 degrees instead of
    // 0.
    ForStraightBlocks(Plain(), [&](int c, int r) {
      const int cell = transposed ? work.field.Cell(r, c) : work.field.Cell(c, r);
      const double degrees = work.field.orientation[cell] * 180 / 3.14159265358979;
      // A ridge has no forward end, so orientations repeat after 180 degrees: 179 against 0 is a
      // gap of 1.
      EXPECT_LT(std::fabs(std::remainder(degrees - expected, 180.0)), 3.0) << c << "," << r;
      EXPECT_GT(work.field.coherence[cell], 0.9f);
      ++checked;
    });
    EXPECT_GT(checked, 50);
  }
}

TEST(TemplateRidgePeriod, MeasuresTheDrawnSpacing) {
  const DrawnFinger finger = Plain();
  TemplateWork work;
  FingerTemplate result;
  ASSERT_EQ(
      ExtractTemplate(LayoutOf(finger.pixels, finger.width, finger.height, 500), work, result),
      kOk);
  int checked = 0;
  ForStraightBlocks(finger, [&](int c, int r) {
    // This is the filled and smoothed period, stored for each block in the field's cell order, and
    // not the raw measure of a 16x16 cell.
    EXPECT_NEAR(work.period[work.field.Cell(c, r)], testing::kDrawnPeriod, 0.75) << c << "," << r;
    ++checked;
  });
  EXPECT_GT(checked, 50);
}

// Real images: a template of every one, every minutia in the finger's area
// and in the image.
class RealImageTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealImageTest, EveryMinutiaLiesInTheFingersArea) {
  const std::vector<std::uint8_t> pixels = ridgekit::testing::LoadPixels(GetParam());
  ImageLayout layout = LayoutOf(pixels, kFrameWidth, kFrameHeight, 500);
  // The buffer's first row is the bottom of the picture. The minutiae still count their rows from
  // the top.
  layout.rowsBottomUp = true;
  TemplateWork work;
  FingerTemplate result;
  TemplateStages stages;
  // Only a run given stages records the lists that are compared at the end.
  ASSERT_EQ(ExtractTemplate(layout, work, result, &stages), kOk);
  EXPECT_GE(result.minutiae.size(), 15u);
  EXPECT_LE(result.minutiae.size(), stages.candidates.size());
  EXPECT_GT(result.fingerQuality, 0);
  // The result is converted from this list one for one. The mask and the skeleton are in working
  // pixels, so the unconverted minutiae are the ones to look up in them.
  ASSERT_EQ(work.minutiae.size(), result.minutiae.size());
  for (const Minutia& m : work.minutiae) {
    EXPECT_TRUE(work.mask.Covers(m.x, m.y)) << m.x << "," << m.y;
    // Looked up after the validation's cuts, so a minutia whose own pixel was cut away fails here.
    EXPECT_TRUE(work.cleanSkeleton.At(m.x, m.y)) << m.x << "," << m.y;
  }
  for (const TemplateMinutia& m : result.minutiae) {
    EXPECT_GE(m.x, 0);
    EXPECT_LT(m.x, kFrameWidth);
    EXPECT_GE(m.y, 0);
    EXPECT_LT(m.y, kFrameHeight);
    EXPECT_GE(m.angle, 0);
    // 360 itself must not occur: an image angle of 0 first gives 360 - 0 and is then brought back
    // to 0.
    EXPECT_LT(m.angle, 360);
    // The conversion by itself only holds quality to 1 or more, so this floor tests the stages
    // before it.
    EXPECT_GE(m.quality, 20);
    EXPECT_LE(m.quality, 100);
  }
  // Each step only removes.
  const MinutiaList* steps[] = {
      &stages.candidates,  &stages.afterSpurs,  &stages.afterShortRidges, &stages.afterBridges,
      &stages.afterBorder, &stages.afterBreaks, &stages.afterClusters,    &stages.afterUnclear};
  // Only the sizes are compared, and a step may remove nothing. The final cut to
  // kMaxTemplateMinutiae is not among the recorded steps.
  for (std::size_t i = 1; i < std::size(steps); ++i)
    EXPECT_LE(steps[i]->size(), steps[i - 1]->size());
}

INSTANTIATE_TEST_SUITE_P(Testdata, RealImageTest,
                         ::testing::Values("101_1.bmp", "102_1.bmp", "103_1.bmp", "105_1.bmp",
                                           "108_5.bmp", "110_3.bmp"),
                         [](const auto& info) { return info.param.substr(0, 5); });

// The unchanged layout needs exactly the 60,000 bytes there are, so one byte less is already
// short. The tall case also lacks bytes for its 4,097 rows yet expects kSide, so the sides must be
// judged before the buffer.
TEST(TemplateLayout, RefusesWhatTheExtractionCannotTake) {
  const std::vector<std::uint8_t> pixels(300 * 200, 128);
  struct Case {
    const char* name;
    void (*change)(ImageLayout&);
    LayoutFault fault;
  };
  const Case cases[] = {
      {"usable", [](ImageLayout&) {}, LayoutFault::kUsable},
      {"no pixels", [](ImageLayout& l) { l.pixels = nullptr; }, LayoutFault::kNoPixels},
      {"narrow", [](ImageLayout& l) { l.width = 63; }, LayoutFault::kSide},
      {"tall", [](ImageLayout& l) { l.height = 4097; }, LayoutFault::kSide},
      {"stride below width", [](ImageLayout& l) { l.stride = 299; }, LayoutFault::kStride},
      {"wide stride, short buffer", [](ImageLayout& l) { l.stride = 301; },
       LayoutFault::kShortBuffer},
      {"short by one", [](ImageLayout& l) { l.size -= 1; }, LayoutFault::kShortBuffer},
      {"the last row needs only its width",
       [](ImageLayout& l) {
         // 199 full strides and one bare row make 59,899 + 300 = 60,199 bytes. The size is only
         // stated, as the vector holds 60,000, so this layout is for CheckLayout and not for
         // reading pixels.
         l.stride = 301;
         l.size = 301 * 199 + 300;
       },
       LayoutFault::kUsable},
      {"coarse", [](ImageLayout& l) { l.resolution = 249; }, LayoutFault::kResolution},
      {"too large at 500 dpi",
       [](ImageLayout& l) {
         // 2,100 pixels at 250 dpi become 4,200 at 500 dpi, so the side is refused for its working
         // size, though 2,100 is well below the 4,097 refused above.
         l.width = 2100;
         l.resolution = 250;
       },
       LayoutFault::kSide},
      {"fine", [](ImageLayout& l) { l.resolution = 1001; }, LayoutFault::kResolution},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh usable layout, so the changes do not add up.
    ImageLayout layout = LayoutOf(pixels, 300, 200, 500);
    c.change(layout);
    EXPECT_EQ(CheckLayout(layout), c.fault) << c.name;
  }
}

}  // namespace
}  // namespace ridgekit::templates
