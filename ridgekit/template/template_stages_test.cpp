// The stages one by one: the listed thinning against the plain passes and
// the block-wise filter against its tap-by-tap sum (bit for bit, on real
// images); the crossing number; each validation step on a drawn skeleton
// with the shape it removes and one it must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "template/minutia_angles.h"
#include "template/minutia_validation.h"
#include "template/template_extraction.h"
#include "testing/working_dir.h"

namespace ridgekit::templates {
namespace {

void ExtractReal(const std::string& name, TemplateWork& work) {
  const std::vector<std::uint8_t> pixels = ridgekit::testing::LoadPixels(name);
  ImageLayout layout;
  layout.pixels = pixels.data();
  layout.size = static_cast<std::int64_t>(pixels.size());
  layout.width = kFrameWidth;
  layout.height = kFrameHeight;
  layout.resolution = 500;
  layout.rowsBottomUp = true;
  FingerTemplate result;
  ASSERT_EQ(ExtractTemplate(layout, work, result), kOk);
}

class RealStagesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealStagesTest, ListedThinningEqualsThePlainPasses) {
  TemplateWork work;
  ExtractReal(GetParam(), work);
  BinaryPicture plain;
  ThinRidgesPlain(work.ridges, plain);
  EXPECT_EQ(plain.pixels, work.skeleton.pixels);
  EXPECT_GT(std::count(plain.pixels.begin(), plain.pixels.end(), 1), 3000);
}

TEST_P(RealStagesTest, BlockFilterEqualsTheSumTapByTap) {
  TemplateWork work;
  ExtractReal(GetParam(), work);
  int compared = 0, differing = 0;
  for (int y = 0; y < work.image.height; ++y) {
    for (int x = 0; x < work.image.width; ++x) {
      if (!work.mask.Covers(x, y)) continue;
      const float plain = FilterPixelPlain(work.planes, work.field, work.period, x, y);
      differing +=
          std::memcmp(&plain, &work.response.values[y * work.image.width + x], sizeof plain) != 0;
      ++compared;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(compared, 20000);
}

INSTANTIATE_TEST_SUITE_P(Testdata, RealStagesTest,
                         ::testing::Values("101_1.bmp", "104_3.bmp", "109_1.bmp"),
                         [](const auto& info) { return info.param.substr(0, 5); });

// A skeleton drawn from rows of text: '#' set, anything else not.
BinaryPicture Drawn(const std::vector<std::string>& rows) {
  BinaryPicture picture;
  picture.width = static_cast<int>(rows[0].size());
  picture.height = static_cast<int>(rows.size());
  for (const std::string& row : rows)
    for (char c : row) picture.pixels.push_back(c == '#' ? 1 : 0);
  return picture;
}

TEST(CrossingNumber, CountsTheBranchesAroundAPixel) {
  struct Case {
    std::vector<std::string> rows;
    int expected;
  };
  const Case cases[] = {
      {{"...", ".#.", "..."}, 0},
      {{"...", "##.", "..."}, 1},
      {{"#..", ".#.", "..#"}, 2},
      {{"##.", ".#.", "..."}, 1},
      {{"#.#", ".#.", ".#."}, 3},
      {{"#.#", ".#.", "#.#"}, 4},
      {{"...", "###", "..."}, 2},
      // A corner: its two neighbours touch, but not in the ring's order.
      {{".#.", "##.", "..."}, 2},
  };
  for (const Case& c : cases) {
    const BinaryPicture p = Drawn(c.rows);
    EXPECT_EQ(CrossingNumber(p, 1, 1), c.expected)
        << c.rows[0] << "/" << c.rows[1] << "/" << c.rows[2];
  }
}

TEST(Staircases, CornersGoAndLinesKeepTwoNeighbours) {
  BinaryPicture p = Drawn({
      "........",
      ".##.....",
      "..##....",
      "...##...",
      "....##..",
      "........",
  });
  RemoveStaircases(p);
  // A diagonal line: only the end pixels have fewer than two neighbours.
  MinutiaList minutiae;
  DetectMinutiae(p, minutiae);
  ASSERT_EQ(minutiae.size(), 2u);
  EXPECT_EQ(minutiae[0].type, MinutiaType::kEnding);
  EXPECT_EQ(minutiae[1].type, MinutiaType::kEnding);
  // Every pixel between them has exactly two neighbours (before, those of
  // a staircase's corners had three).
  int between = 0;
  for (int y = 1; y < p.height - 1; ++y) {
    for (int x = 1; x < p.width - 1; ++x) {
      if (!p.At(x, y) || CrossingNumber(p, x, y) == 1) continue;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) neighbours += (dx || dy) && p.At(x + dx, y + dy);
      EXPECT_EQ(neighbours, 2) << x << "," << y;
      ++between;
    }
  }
  EXPECT_GE(between, 3);
}

// The validation on a drawn skeleton, everything foreground, a period of 10.
struct Validation {
  BinaryPicture skeleton;
  MinutiaLabels labels;
  ForegroundMask mask;
  std::vector<float> period;
  MinutiaList minutiae;

  explicit Validation(const std::vector<std::string>& rows) : skeleton(Drawn(rows)) {
    // A foreground margin around the drawing, so the border step has room.
    mask.columns = (skeleton.width + kBlockSide - 1) / kBlockSide;
    mask.rows = (skeleton.height + kBlockSide - 1) / kBlockSide;
    mask.cells.assign(static_cast<std::size_t>(mask.columns) * mask.rows, 1);
    period.assign(mask.cells.size(), 10.0f);
    DetectMinutiae(skeleton, minutiae);
    LabelMinutiae(skeleton, minutiae, labels);
  }
  ValidationWork Work() { return ValidationWork{skeleton, labels, mask, period, {}}; }
};

std::vector<std::string> Canvas(int width, int height) {
  return std::vector<std::string>(height, std::string(width, '.'));
}
void Line(std::vector<std::string>& rows, int x0, int y0, int x1, int y1) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = x0 + (x1 - x0) * i / std::max(steps, 1);
    const int y = y0 + (y1 - y0) * i / std::max(steps, 1);
    rows[y][x] = '#';
  }
}

int CountOf(const MinutiaList& list, MinutiaType type) {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [type](const Minutia& m) { return m.type == type; }));
}

TEST(ValidationSteps, ASpurGoesAndALongBranchStays) {
  std::vector<std::string> rows = Canvas(120, 40);
  Line(rows, 5, 10, 114, 10);  // a ridge
  Line(rows, 40, 11, 40, 15);  // a hair of five pixels
  Line(rows, 5, 30, 114, 30);  // a ridge with a long branch
  Line(rows, 70, 29, 70, 14);  // 16 pixels
  Validation v(rows);
  ASSERT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 2);
  ValidationWork work = v.Work();
  RemoveSpurs(work, v.minutiae);
  // The hair and its bifurcation are gone; the branch, its bifurcation and
  // the four ends of the ridges stay.
  EXPECT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 1);
  EXPECT_EQ(CountOf(v.minutiae, MinutiaType::kEnding), 5);
  for (int y = 11; y <= 15; ++y) EXPECT_FALSE(v.skeleton.At(40, y)) << y;
  EXPECT_TRUE(v.skeleton.At(40, 10));
}

TEST(ValidationSteps, AShortRidgeGoesAndALongOneStays) {
  std::vector<std::string> rows = Canvas(120, 30);
  Line(rows, 30, 8, 42, 8);    // 13 pixels: a fragment
  Line(rows, 5, 20, 114, 20);  // a ridge
  Validation v(rows);
  ASSERT_EQ(v.minutiae.size(), 4u);
  ValidationWork work = v.Work();
  RemoveShortRidges(work, v.minutiae);
  ASSERT_EQ(v.minutiae.size(), 2u);
  for (const Minutia& m : v.minutiae) EXPECT_EQ(m.y, 20);
  EXPECT_FALSE(v.skeleton.At(36, 8));
}

TEST(ValidationSteps, ABridgeGoesAndDistantBifurcationsStay) {
  std::vector<std::string> rows = Canvas(140, 40);
  Line(rows, 5, 10, 134, 10);
  Line(rows, 5, 18, 134, 18);
  Line(rows, 40, 11, 40, 17);    // a bridge of seven pixels
  Line(rows, 100, 19, 100, 35);  // a branch to elsewhere
  Validation v(rows);
  ASSERT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 3);
  ValidationWork work = v.Work();
  RemoveBridges(work, v.minutiae);
  EXPECT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 1);
  EXPECT_FALSE(v.skeleton.At(40, 14));
}

TEST(ValidationSteps, FacingEndingsGoAndSideBySideEndingsStay) {
  std::vector<std::string> rows = Canvas(140, 40);
  Line(rows, 5, 10, 60, 10);  // one ridge broken between x = 60 and 67
  Line(rows, 67, 10, 134, 10);
  Line(rows, 5, 25, 70, 25);  // two ridges ending side by side
  Line(rows, 5, 33, 70, 33);
  Validation v(rows);
  ASSERT_EQ(v.minutiae.size(), 8u);
  ValidationWork work = v.Work();
  OrientationField field;
  field.columns = v.mask.columns;
  field.rows = v.mask.rows;
  field.orientation.assign(v.mask.cells.size(), 0.0f);
  AssignAngles(work, field, v.minutiae);
  RemoveBreaks(work, v.minutiae);
  EXPECT_EQ(v.minutiae.size(), 6u);
  for (const Minutia& m : v.minutiae) EXPECT_TRUE(m.x < 10 || m.x > 130 || m.y != 10) << m.x;
}

TEST(ValidationSteps, EndingsPointBackAlongTheirRidges) {
  std::vector<std::string> rows = Canvas(80, 60);
  Line(rows, 10, 10, 60, 10);  // ends at both sides
  Line(rows, 30, 20, 30, 50);  // ends above and below
  Validation v(rows);
  ValidationWork work = v.Work();
  ASSERT_EQ(v.minutiae.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const Minutia& m = v.minutiae[i];
    const float angle = TracedAngle(work, v.minutiae, i);
    ASSERT_GE(angle, 0);
    // Image angles: 0 along +x, pi/2 down the image.
    float expected = 0;
    if (m.y == 10) {
      expected = m.x == 10 ? 0.0f : 3.14159265f;
    } else {
      expected = m.y == 20 ? 1.5707963f : 4.712389f;
    }
    EXPECT_NEAR(std::remainder(angle - expected, 6.2831853f), 0, 0.05) << m.x << "," << m.y;
  }
}

TEST(ValidationSteps, MinutiaeCloseTogetherGoTogether) {
  std::vector<std::string> rows = Canvas(120, 40);
  Line(rows, 5, 10, 114, 10);
  Line(rows, 50, 11, 50, 30);  // a branch whose bifurcation lies 3 pixels from
  Line(rows, 53, 11, 53, 30);  // another's
  Validation v(rows);
  ASSERT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 2);
  ValidationWork work = v.Work();
  RemoveClusters(work, v.minutiae);
  EXPECT_EQ(CountOf(v.minutiae, MinutiaType::kBifurcation), 0);
  // Endings 3 apart at y = 30 go too; those far from all others stay.
  EXPECT_EQ(CountOf(v.minutiae, MinutiaType::kEnding), 2);
}

TEST(ValidationSteps, MinutiaeNearTheMasksEdgeGo) {
  std::vector<std::string> rows = Canvas(120, 48);
  Line(rows, 5, 24, 114, 24);
  Validation v(rows);
  ASSERT_EQ(v.minutiae.size(), 2u);
  // Background from x = 96 on: the right end lies 18 pixels into it.
  for (int r = 0; r < v.mask.rows; ++r) v.mask.cells[r * v.mask.columns + 12] = 0;
  for (int r = 0; r < v.mask.rows; ++r) v.mask.cells[r * v.mask.columns + 13] = 0;
  for (int r = 0; r < v.mask.rows; ++r) v.mask.cells[r * v.mask.columns + 14] = 0;
  ValidationWork work = v.Work();
  RemoveBorderMinutiae(work, v.minutiae);
  // The field's own edge counts as background too: both ends lie within 15.
  EXPECT_TRUE(v.minutiae.empty());
}

TEST(SafetyBound, KeepsTheClearestInTheirOrder) {
  MinutiaList minutiae;
  for (int i = 0; i < 300; ++i) {
    // Fifty qualities six times over: 49 down to 8 fill 252 places; three
    // of the six of quality 7 take the rest.
    minutiae.push_back({i, i, MinutiaType::kEnding, 0, static_cast<float>(i % 50) / 50});
  }
  KeepClearest(minutiae);
  ASSERT_EQ(static_cast<int>(minutiae.size()), kMaxTemplateMinutiae);
  std::vector<int> atFloor;
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    EXPECT_GE(minutiae[i].x % 50, 7);
    if (i > 0) {
      EXPECT_LT(minutiae[i - 1].x, minutiae[i].x);  // in their order
    }
    if (minutiae[i].x % 50 == 7) atFloor.push_back(minutiae[i].x);
  }
  EXPECT_EQ(atFloor, (std::vector<int>{7, 57, 107}));  // of equal ones, the first
  MinutiaList few(10, Minutia{});
  KeepClearest(few);
  EXPECT_EQ(few.size(), 10u);
}

}  // namespace
}  // namespace ridgekit::templates
