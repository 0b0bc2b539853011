// --contrast auto on pictures degraded the ways sensors degrade them: the
// conditioning each one needs is the one chosen, and what auto extracts is
// exactly what that conditioning gives when asked for by name.
#include "library/contrast_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "library/extraction.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using imaging::Contrast;
using imaging::GreyPicture;
using ridgekit::testing::ReadBytes;
using ridgekit::testing::TestDataPath;
using ridgekit::testing::WriteBytes;

GreyPicture Finger() {
  GreyPicture finger;
  std::string error;
  EXPECT_TRUE(imaging::DecodeImage(ReadBytes(TestDataPath("101_1.png")), finger, error)) << error;
  return finger;
}

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Every pixel through level(value, column, row).
GreyPicture Degraded(const std::function<double(int, int, int)>& level) {
  GreyPicture p = Finger();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      std::uint8_t& v = p.pixels[static_cast<std::size_t>(y) * p.width + x];
      v = Clamp(level(v, x, y));
    }
  return p;
}

void WritePgm(const std::string& path, const GreyPicture& p) {
  const std::string header =
      "P5\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), p.pixels.begin(), p.pixels.end());
  WriteBytes(path, bytes);
}

// A fixed pseudo-random noise of the given spread, -spread..spread.
double Noise(int x, int y, double spread) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (static_cast<double>(h % 2001) / 1000.0 - 1.0) * spread;
}

struct Case {
  const char* name;
  std::function<double(int, int, int)> level;  // empty: the test image as it is
  Contrast needed;
};

Extraction Extract(const std::string& path, Contrast contrast) {
  Extraction e;
  std::string error;
  EXPECT_TRUE(ExtractImage(path, {0, contrast}, e, error)) << path << ": " << error;
  return e;
}

class ContrastChoiceTest : public ridgekit::testing::WorkingDirTest {};

TEST_F(ContrastChoiceTest, AutoTakesTheConditioningEachDegradedPictureNeeds) {
  const int half = Finger().width / 2;
  const Case cases[] = {
      {"as given", nullptr, Contrast::kNone},
      // The whole grey range pressed into 30 levels: the threshold keeps no
      // ridge without a stretch.
      {"narrow", [](double v, int, int) { return 100 + v * 30 / 255; }, Contrast::kStretch},
      // Pressed into 90..170: the ridges still clear the threshold, and what
      // a stretch adds (about 7 %) is within the margin, so none stays.
      {"range 90..170", [](double v, int, int) { return 90 + v * 80 / 255; }, Contrast::kNone},
      // Pressed into 110..170 with noise, as a capacitive sensor gives it.
      {"squeezed with noise",
       [](double v, int x, int y) { return 110 + v * 60 / 255 + Noise(x, y, 6); },
       Contrast::kStretch},
      // Everything dark: a stretch brings it back.
      {"dark", [](double v, int, int) { return v * 0.25; }, Contrast::kStretch},
      // The left half in shadow while the right keeps the full range: no
      // stretch of the whole range reaches it, an equalisation does.
      {"left half in shadow",
       [half](double v, int x, int) { return x < half ? v * 0.15 : v; }, Contrast::kEqualize},
      {"left half washed out",
       [half](double v, int x, int) { return x < half ? 255 - (255 - v) * 0.2 : v; },
       Contrast::kEqualize},
      // Nothing to gain anywhere: none stays.
      {"flat grey", [](double, int, int) { return 128; }, Contrast::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TestDataPath("101_1.png").string();
    if (c.level) {
      path = std::string(c.name) + ".pgm";
      std::replace(path.begin(), path.end(), ' ', '_');
      WritePgm(path, Degraded(c.level));
    }
    const Extraction automatic = Extract(path, Contrast::kAuto);
    ASSERT_TRUE(automatic.contrastChoice);
    const ContrastChoice& choice = *automatic.contrastChoice;
    EXPECT_STREQ(imaging::ContrastName(choice.chosen), imaging::ContrastName(c.needed));
    ASSERT_EQ(choice.measures.size(), std::size(kAutoCandidates));
    // What auto extracts is what the chosen conditioning gives by name: the
    // same frame and the same code.
    const Extraction named = Extract(path, choice.chosen);
    EXPECT_FALSE(named.contrastChoice);
    EXPECT_EQ(automatic.storedRows, named.storedRows);
    EXPECT_EQ(automatic.result, named.result);
    EXPECT_EQ(0, std::memcmp(automatic.code, named.code, sizeof automatic.code));
  }
}

TEST_F(ContrastChoiceTest, AReaderFileThatNeedsNothingKeepsItsPixelsAndItsCode) {
  // A reader's file is taken as it is with none; auto that keeps none gives
  // those very pixels and the library's own code for them.
  const std::string path = TestDataPath("101_1.bmp").string();
  const Extraction automatic = Extract(path, Contrast::kAuto);
  const Extraction none = Extract(path, Contrast::kNone);
  ASSERT_TRUE(automatic.contrastChoice);
  EXPECT_EQ(automatic.contrastChoice->chosen, Contrast::kNone);
  const std::vector<std::uint8_t> file = ReadBytes(path);
  EXPECT_EQ(none.storedRows, std::vector<std::uint8_t>(file.begin() + 1078, file.end()));
  EXPECT_EQ(automatic.storedRows, none.storedRows);
  EXPECT_EQ(0, std::memcmp(automatic.code, none.code, sizeof none.code));
}

// The rule between the measures: none stays unless another beats it by more
// than the margin; between others that do, the higher score wins.
TEST(PreferredContrast, KeepsNoneUnlessAnotherWinsByTheMargin) {
  struct Scores {
    const char* name;
    double none, stretch, equalize;
    Contrast chosen;
  };
  const double above = 1 + kAutoMargin;
  const Scores table[] = {
      {"all equal", 0.5, 0.5, 0.5, Contrast::kNone},
      {"stretch just inside the margin", 0.5, 0.5 * above - 1e-9, 0.4, Contrast::kNone},
      {"stretch exactly at the margin", 0.5, 0.5 * above, 0.4, Contrast::kNone},
      {"stretch just past the margin", 0.5, 0.5 * above + 1e-9, 0.4, Contrast::kStretch},
      {"equalize past the margin", 0.5, 0.52, 0.6, Contrast::kEqualize},
      {"both past, stretch higher", 0.5, 0.7, 0.6, Contrast::kStretch},
      {"both past, a tie", 0.5, 0.6, 0.6, Contrast::kStretch},
      {"none scores nothing", 0, 0, 0.01, Contrast::kEqualize},
      {"nothing scores", 0, 0, 0, Contrast::kNone},
  };
  for (const Scores& t : table) {
    SCOPED_TRACE(t.name);
    std::vector<ContrastMeasure> measures(3);
    measures[0].contrast = Contrast::kNone;
    measures[0].score = t.none;
    measures[1].contrast = Contrast::kStretch;
    measures[1].score = t.stretch;
    measures[2].contrast = Contrast::kEqualize;
    measures[2].score = t.equalize;
    EXPECT_STREQ(imaging::ContrastName(PreferredContrast(measures)), imaging::ContrastName(t.chosen));
  }
  EXPECT_EQ(PreferredContrast({}), Contrast::kNone);
}

// The measure itself on drawn frames: parallel ridges score high, specks of
// noise low, a blank frame nothing, and a block outside the area is not
// counted.
TEST(MeasureFrame, ScoresParallelRidgesAboveNoiseAndCountsOnlyTheArea) {
  std::vector<std::uint8_t> ridges(400 * 400), noise(400 * 400), blank(400 * 400, 255);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      ridges[y * 400 + x] = ((x + y / 3) / 4) % 2 ? 255 : 0;
      noise[y * 400 + x] = Noise(x, y, 1) > 0 ? 255 : 0;
    }
  const ContrastMeasure r = MeasureFrame(ridges.data());
  const ContrastMeasure n = MeasureFrame(noise.data());
  const ContrastMeasure b = MeasureFrame(blank.data());
  EXPECT_EQ(r.measuredBlocks, 23 * 23);
  EXPECT_EQ(r.ridgeBlocks, 23 * 23);
  EXPECT_GT(r.coherence, 0.9);
  EXPECT_GT(r.score, 0.9);
  EXPECT_EQ(n.ridgeBlocks, 23 * 23);
  EXPECT_LT(n.coherence, 0.3);
  EXPECT_LT(n.score, r.score / 3);
  EXPECT_EQ(b.ridgeBlocks, 0);
  EXPECT_EQ(b.score, 0);
  // A 100x100 picture in the middle of the frame: only the blocks wholly
  // inside it, clear of its edge, count.
  const ContrastMeasure inside = MeasureFrame(ridges.data(), {150, 150, 100, 100});
  EXPECT_EQ(inside.measuredBlocks, 5 * 5);
  EXPECT_EQ(inside.ridgeBlocks, 5 * 5);
}

}  // namespace
}  // namespace ridgekit::tool
