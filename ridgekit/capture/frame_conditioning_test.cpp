#include "capture/frame_conditioning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "capture/conditioning_reference.h"
#include "capture/frame_source.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

using Image = std::vector<std::uint8_t>;
using testing::Flipped;
using testing::ReferenceConditioning;
constexpr int kW = 400;

// Pictures of the kinds that reach the acquisition and of kinds that test
// the edges of the arithmetic: the real prints, white noise, noise in a
// narrow band (flat areas), stripes of every period and contrast, sharp
// steps and pixels on either side of mean + 5.
std::vector<std::pair<std::string, Image>> Pictures() {
  std::vector<std::pair<std::string, Image>> pictures;
  for (const char* name : {"101_1.bmp", "101_3.bmp", "103_1.bmp", "blank.bmp"}) {
    pictures.emplace_back(name, testing::LoadPixels(name));
  }
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    Image noise(kFrameSize), band(kFrameSize), stripes(kFrameSize), steps(kFrameSize),
        sparse(kFrameSize);
    const int low = static_cast<int>(random() % 200), width = 1 + static_cast<int>(random() % 40);
    const double period = 3 + random() % 12, contrast = 20 + random() % 120;
    const int level = static_cast<int>(random() % 256);
    for (int i = 0; i < kFrameSize; ++i) {
      const int x = i % kW, y = i / kW;
      noise[i] = static_cast<std::uint8_t>(random());
      band[i] = static_cast<std::uint8_t>(low + random() % width);
      const double wave = std::sin((x * std::cos(seed) + y * std::sin(seed)) * 6.2832 / period);
      stripes[i] = static_cast<std::uint8_t>(
          std::clamp(128 + contrast * wave + static_cast<int>(random() % 9) - 4.0, 0.0, 255.0));
      steps[i] = static_cast<std::uint8_t>((x / (7 + seed) + y / (5 + seed)) % 2 ? 255 - level : level);
      sparse[i] = random() % (10 * seed) == 0 ? 255 : (random() % 3 == 0 ? 0 : level);
    }
    const std::string tag = " seed " + std::to_string(seed);
    pictures.emplace_back("noise" + tag, noise);
    pictures.emplace_back("band" + tag, band);
    pictures.emplace_back("stripes" + tag, stripes);
    pictures.emplace_back("steps" + tag, steps);
    pictures.emplace_back("sparse" + tag, sparse);
  }
  // Every pixel near its box mean + 5: alternate columns 0 and 200 give a
  // high deviation; the probed pixels sit one above and one below the
  // threshold.
  Image edge(kFrameSize);
  for (int i = 0; i < kFrameSize; ++i) edge[i] = (i % kW) % 2 ? 200 : 0;
  for (int i = 0; i < kFrameSize; i += 37) edge[i] = static_cast<std::uint8_t>(100 + 5 + i % 3);
  pictures.emplace_back("near the threshold", edge);
  return pictures;
}

using Conditioner = void (*)(FrameConditioning&, const std::uint8_t*, bool, std::uint8_t*);

TEST(ConditionFrame, BothPathsGiveTheRulesFrameOnRealAndMadePicturesInEitherRowOrder) {
  const auto scratch = std::make_unique<FrameConditioning>();
  // A used scratch must serve as well as a new one: never cleared between
  // pictures, first filled with rubbish.
  std::memset(scratch.get(), 0xA5, sizeof *scratch);
  const struct {
    const char* name;
    Conditioner condition;
  } paths[] = {{"vector", ConditionFrame}, {"portable", ConditionFramePortable}};
  for (const auto& [name, pixels] : Pictures()) {
    const Image expected = ReferenceConditioning(pixels);
    for (const auto& path : paths) {
      Image frame(kFrameSize, 7);
      path.condition(*scratch, pixels.data(), false, frame.data());
      ASSERT_EQ(frame, expected) << name << ", " << path.name << ", top row first";
      const Image stored = Flipped(pixels);
      path.condition(*scratch, stored.data(), true, frame.data());
      ASSERT_EQ(frame, expected) << name << ", " << path.name << ", bottom row first";
      // In place, over the pixels themselves.
      Image inPlace = stored;
      path.condition(*scratch, inPlace.data(), true, inPlace.data());
      ASSERT_EQ(inPlace, expected) << name << ", " << path.name << ", in place";
    }
  }
}

TEST(ConditionFrame, TheAcquisitionConditionsAsAScratchOfItsOwnDoes) {
  const Image stored = testing::LoadPixels("102_1.bmp");
  const auto scratch = std::make_unique<FrameConditioning>();
  Image frame(kFrameSize);
  ConditionFrame(*scratch, stored.data(), true, frame.data());
  ASSERT_EQ(AcquireFrameFromPixels(stored.data()), 0);
  EXPECT_EQ(Image(SensorFrame, SensorFrame + kFrameSize), frame);
  EXPECT_EQ(Image(AcquiredPixels(), AcquiredPixels() + kFrameSize), stored);
}

}  // namespace
}  // namespace ridgekit
