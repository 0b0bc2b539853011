// Test support for the extension's tests: the sample codes of
// testdata/codes and the engine's answers the searches are compared with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit::testing {

using Code = std::vector<std::uint8_t>;

// The 80 sample enrolled and primary codes (fingers 101 to 110, eight
// impressions each) in the order of their names.
struct SampleCodes {
  std::vector<std::string> names;
  std::vector<Code> enrolled, primary;
};

inline std::vector<Code> SplitCodes(const std::vector<std::uint8_t>& bytes) {
  std::vector<Code> codes;
  for (std::size_t at = 0; at + FP_CODE_SIZE <= bytes.size(); at += FP_CODE_SIZE)
    codes.emplace_back(bytes.begin() + at, bytes.begin() + at + FP_CODE_SIZE);
  return codes;
}

inline SampleCodes LoadSampleCodes() {
  SampleCodes samples;
  const std::vector<std::uint8_t> text = ReadBytes(TestDataPath("codes/fvc2002_db1_b.names"));
  std::istringstream names(std::string(text.begin(), text.end()));
  for (std::string name; names >> name;) samples.names.push_back(name);
  samples.enrolled = SplitCodes(ReadBytes(TestDataPath("codes/fvc2002_db1_b.enrolled")));
  samples.primary = SplitCodes(ReadBytes(TestDataPath("codes/fvc2002_db1_b.primary")));
  return samples;
}

// The ISO record of the template the library extracts from a testdata
// image (400x400 at 500 dpi); empty when the extraction fails.
inline Code SampleTemplateRecord(const std::string& image) {
  const std::vector<std::uint8_t> pixels = LoadPixels(image);
  const std::int32_t context = FP_OpenTemplateContext();
  Code record(FP_MAX_RECORD_SIZE);
  std::int32_t length = 0;
  const bool made =
      FP_ExtractTemplate(context, pixels.data(), static_cast<std::int32_t>(pixels.size()), 400, 400,
                         0, 500, FP_FRAME_ROWS_BOTTOM_UP) == FP_OK &&
      FP_WriteTemplateRecord(context, FP_RECORD_ISO, record.data(),
                             static_cast<std::int32_t>(record.size()), &length) == FP_OK;
  FP_CloseTemplateContext(context);
  record.resize(made ? static_cast<std::size_t>(length) : 0);
  return record;
}

// One search's answer: the records found, in order, each with its score and
// FP_CodeMatch's result.
struct Found {
  long long id;
  int score;
  int result;
  bool operator==(const Found&) const = default;
};

inline void PrintTo(const Found& f, std::ostream* out) {
  *out << "{id " << f.id << ", score " << f.score << ", result " << f.result << "}";
}

// The engine's answer over codes[i] under key ids[i], in that order.
inline std::vector<Found> EngineAnswer(const std::vector<long long>& ids,
                                       const std::vector<Code>& codes, const Code& probe,
                                       int level, int mode, int capacity) {
  const std::int32_t gallery = FP_CreateGallery(1);
  for (std::size_t i = 0; i < ids.size(); ++i)
    FP_GalleryAdd(gallery, static_cast<std::uint64_t>(ids[i]), codes[i].data());
  std::int32_t prepared = 0;
  EXPECT_EQ(FP_PrepareProbe(probe.data(), &prepared), 0);
  std::vector<FP_Candidate> candidates(static_cast<std::size_t>(capacity));
  std::int32_t count = 0;
  FP_Identify(gallery, prepared, level, mode, candidates.data(), capacity, &count);
  FP_ReleaseProbe(prepared);
  FP_DestroyGallery(gallery);
  std::vector<Found> found;
  for (std::int32_t i = 0; i < count; ++i) {
    const FP_Candidate& c = candidates[static_cast<std::size_t>(i)];
    const int ranking = c.result == 0 ? c.score / 10 - 100 : c.result == -1 ? c.score : 0;
    found.push_back({static_cast<long long>(c.key), ranking, c.result});
  }
  return found;
}

}  // namespace ridgekit::testing
