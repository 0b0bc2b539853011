// The template comparison's exports as a caller sees them, through
// ridgekit.h alone: a context's template and its ISO record score the same
// against every template, a record moved to another origin too; genuine
// and impostor pairs of the testdata images on the score scale; galleries
// of records and of prepared templates, their searches and the search of
// records laid end to end; every handle, argument and record refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit {
namespace {

// The order matters: the first entry serves as the probe, and the first three show the same
// finger. The gallery test uses the positions in this list as keys and expects a hit below 3.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {"101_1.bmp", "101_2.bmp", "101_3.bmp",
                                                 "102_1.bmp", "103_1.bmp", "103_5.bmp",
                                                 "107_1.bmp", "107_5.bmp", "110_1.bmp"};
  return names;
}

// An image's template in two forms, the open context and its ISO record, so that tests can compare
// the routes into the matcher.
struct Extracted {
  int32_t context = FP_OpenTemplateContext();
  std::vector<std::uint8_t> record;
  explicit Extracted(const std::string& name) {
    const std::vector<std::uint8_t> pixels = testing::LoadPixels(name);
    EXPECT_EQ(FP_ExtractTemplate(context, pixels.data(), static_cast<int32_t>(pixels.size()), 400,
                                 400, 0, 500, FP_FRAME_ROWS_BOTTOM_UP),
              FP_OK);
    // The buffer starts at the largest size a record can have and is cut to the length reported,
    // since the tests pass record.size() on as the exact length.
    record.resize(FP_MAX_RECORD_SIZE);
    int32_t length = 0;
    EXPECT_EQ(FP_WriteTemplateRecord(context, FP_RECORD_ISO, record.data(),
                                     static_cast<int32_t>(record.size()), &length),
              FP_OK);
    record.resize(static_cast<std::size_t>(length));
  }
  ~Extracted() { FP_CloseTemplateContext(context); }
  // A copy would close the same handle a second time, which is why lists of these hold unique_ptr.
  Extracted(const Extracted&) = delete;
};

// Releases a prepared template at the end of its scope. Handle 0 means there is nothing to
// release, so a test that releases by itself sets the handle to 0 afterwards.
struct Prepared {
  int32_t handle = 0;
  ~Prepared() {
    if (handle) FP_ReleaseTemplate(handle);
  }
};

// The same record with every minutia moved by (dx, dy) in an image larger
// by as much.
std::vector<std::uint8_t> MovedRecord(std::vector<std::uint8_t> record, int dx, int dy) {
  // The record stores two-byte numbers with the high byte first. The offsets below fit the ISO
  // layout with its 24-byte header; an ANSI header is two bytes longer.
  auto two = [&](std::size_t at) { return (record[at] << 8) | record[at + 1]; };
  auto setTwo = [&](std::size_t at, int v) {
    record[at] = static_cast<std::uint8_t>(v >> 8);
    record[at + 1] = static_cast<std::uint8_t>(v);
  };
  // Width and height grow by the same amounts, so the moved minutiae stay inside the image: a
  // width of 400 moved by 300 becomes 700.
  setTwo(14, two(14) + dx);
  setTwo(16, two(16) + dy);
  const int count = record[27];
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 28 + 6 * static_cast<std::size_t>(i);
    // The top two bits carry the type and must survive; the lower 14 hold the position. An ending
    // at x = 100 is 0x4064, and moved by 300 it becomes 0x4190. The sum must stay below 0x4000 or
    // it would spill into the type.
    setTwo(at, (two(at) & 0xC000) | ((two(at) & 0x3FFF) + dx));
    setTwo(at + 2, (two(at + 2) & 0xC000) | ((two(at + 2) & 0x3FFF) + dy));
  }
  return record;
}

TEST(TemplateMatchExports, TheSharedLibraryShowsThem) {
  void* library = dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"FP_PrepareTemplate", "FP_PrepareTemplateRecord", "FP_ReleaseTemplate",
        "FP_CompareTemplates", "FP_CompareTemplateRecords", "FP_CreateTemplateGallery",
        "FP_DestroyTemplateGallery", "FP_TemplateGalleryAdd", "FP_TemplateGalleryAddRecords",
        "FP_TemplateGalleryRemove", "FP_TemplateGalleryCount", "FP_TemplateGalleryMemory",
        "FP_IdentifyTemplate", "FP_IdentifyTemplateRecords", "FP_TemplateLevelThreshold"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
  // Callers allocate arrays of this struct, so a change of its size would break programs built
  // against the old layout.
  EXPECT_EQ(sizeof(FP_TemplateCandidate), 24u);  // as the header says
}

TEST(TemplateMatchExports, AContextItsRecordAndTheRecordMovedScoreTheSame) {
  std::vector<std::unique_ptr<Extracted>> all;
  for (const std::string& name : Names()) all.push_back(std::make_unique<Extracted>(name));
  // The first image prepared by three routes: straight from the context, from its record, and from
  // the moved record. Each is scored against every image, the first itself included.
  Prepared fromContext, fromRecord, fromMoved;
  ASSERT_EQ(FP_PrepareTemplate(all[0]->context, &fromContext.handle), FP_OK);
  ASSERT_EQ(
      FP_PrepareTemplateRecord(all[0]->record.data(), static_cast<int32_t>(all[0]->record.size()),
                               0, &fromRecord.handle),
      FP_OK);
  const std::vector<std::uint8_t> moved = MovedRecord(all[0]->record, 300, 41);
  ASSERT_EQ(FP_PrepareTemplateRecord(moved.data(), static_cast<int32_t>(moved.size()), 0,
                                     &fromMoved.handle),
            FP_OK);
  for (std::size_t i = 0; i < all.size(); ++i) {
    Prepared other;
    ASSERT_EQ(FP_PrepareTemplate(all[i]->context, &other.handle), FP_OK);
    // -1 marks a score that was never written. The different starting point shows a call that
    // reports success without a result.
    float a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(FP_CompareTemplates(fromContext.handle, other.handle, &a), FP_OK);
    EXPECT_EQ(FP_CompareTemplates(fromRecord.handle, other.handle, &b), FP_OK);
    EXPECT_EQ(FP_CompareTemplates(fromMoved.handle, other.handle, &c), FP_OK);
    EXPECT_EQ(FP_CompareTemplateRecords(moved.data(), static_cast<int32_t>(moved.size()),
                                        all[i]->record.data(),
                                        static_cast<int32_t>(all[i]->record.size()), &d),
              FP_OK);
    // Exact equality, not closeness: the route by which a template reaches the matcher may not
    // change the score, although a record holds positions rounded to whole pixels.
    EXPECT_EQ(a, b) << Names()[i];
    EXPECT_EQ(a, c) << Names()[i];
    EXPECT_EQ(a, d) << Names()[i];
    // The first three characters of the file name tell the finger, so 101_1 and 101_3 are a
    // genuine pair, 101_1 and 102_1 an impostor pair.
    const bool genuine = Names()[i].substr(0, 3) == Names()[0].substr(0, 3);
    if (genuine) {
      // Genuine pairs must reach 40 and impostors stay under 30, so no pair here may land in the
      // gap between.
      EXPECT_GE(a, 40) << Names()[i];
    } else {
      EXPECT_LT(a, 30) << Names()[i];
    }
  }
}

TEST(TemplateMatchExports, AnAnsiRecordScoresAsItsIsoRecordWithinItsAngleUnit) {
  const Extracted probe("101_1.bmp"), mate("101_3.bmp"), other("107_1.bmp");
  // This buffer is not cut down, so the calls below pass length and not ansi.size().
  std::vector<std::uint8_t> ansi(FP_MAX_RECORD_SIZE);
  int32_t length = 0;
  ASSERT_EQ(FP_WriteTemplateRecord(probe.context, FP_RECORD_ANSI, ansi.data(),
                                   static_cast<int32_t>(ansi.size()), &length),
            FP_OK);
  // One genuine and one impostor partner, so that the decision is checked on both sides of the
  // threshold.
  for (const Extracted* against : {&mate, &other}) {
    float iso = -1, fromAnsi = -1;
    ASSERT_EQ(FP_CompareTemplateRecords(probe.record.data(),
                                        static_cast<int32_t>(probe.record.size()),
                                        against->record.data(),
                                        static_cast<int32_t>(against->record.size()), &iso),
              FP_OK);
    ASSERT_EQ(FP_CompareTemplateRecords(ansi.data(), length, against->record.data(),
                                        static_cast<int32_t>(against->record.size()), &fromAnsi),
              FP_OK);
    // The same decision at 40 either way.
    EXPECT_EQ(iso >= 40, fromAnsi >= 40) << iso << " " << fromAnsi;
    // ANSI angles are stored in coarser steps, so scores may drift by a fifth. Below 10 the
    // allowance stays at 2: a score of 60 may move by 12, a score of 3 by 2.
    EXPECT_NEAR(fromAnsi, iso, 0.2f * std::max(iso, 10.0f));
  }
}

TEST(TemplateMatchExports, GalleriesFindTheFingerAndAgreeWithTheStream) {
  std::vector<std::unique_ptr<Extracted>> all;
  for (const std::string& name : Names()) all.push_back(std::make_unique<Extracted>(name));
  std::vector<std::uint8_t> records;
  std::vector<int32_t> lengths;
  std::vector<uint64_t> keys;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Records are laid end to end with nothing between them, so the list of lengths is all that
    // tells where each one starts.
    records.insert(records.end(), all[i]->record.begin(), all[i]->record.end());
    lengths.push_back(static_cast<int32_t>(all[i]->record.size()));
    // Key and position are the same for the good records, which the comparison with the stream
    // further down depends on.
    keys.push_back(i);
  }
  // A damaged record in the batch: stored, matching nothing.
  records.insert(records.end(), {'F', 'M', 'R', 0, 'x'});
  lengths.push_back(5);
  keys.push_back(99);
  const int32_t gallery = FP_CreateTemplateGallery(3);
  ASSERT_NE(gallery, 0);
  // Filled with 1 so that an entry the call leaves unwritten does not pass for one of the expected
  // codes.
  std::vector<int32_t> results(keys.size(), 1);
  // The batch goes on past the damaged record, but the overall result reports it. The caller has
  // to look into results to see which entry it was.
  EXPECT_EQ(FP_TemplateGalleryAddRecords(gallery, static_cast<int32_t>(keys.size()), keys.data(),
                                         records.data(), lengths.data(), results.data()),
            FP_ERR_RECORD);
  EXPECT_EQ(results.front(), FP_OK);
  EXPECT_EQ(results.back(), FP_ERR_RECORD);
  // The damaged record is counted as well, so the count equals the number of keys.
  EXPECT_EQ(FP_TemplateGalleryCount(gallery), static_cast<int32_t>(keys.size()));
  int64_t bytes = 0;
  EXPECT_EQ(FP_TemplateGalleryMemory(gallery, &bytes), FP_OK);
  // A loose band for the size: more than 1000 bytes for each good template, less than 8192 for
  // each stored entry.
  EXPECT_GT(bytes, 1000 * static_cast<int64_t>(all.size()));
  EXPECT_LT(bytes, 8192 * static_cast<int64_t>(keys.size()));

  Prepared probe;
  // An image of the same finger that is not in the gallery, so the hit has to come from a
  // different impression and not from an identical copy.
  const Extracted again("101_6.bmp");
  ASSERT_EQ(FP_PrepareTemplate(again.context, &probe.handle), FP_OK);
  for (int32_t mode : {FP_IDENTIFY_FIRST, FP_IDENTIFY_BEST, FP_IDENTIFY_TOP}) {
    FP_TemplateCandidate inGallery[4], streamed[4];
    int32_t count = -1, found = -1;
    EXPECT_EQ(FP_IdentifyTemplate(gallery, probe.handle, 40, mode, inGallery, 4, &count), FP_OK);
    EXPECT_EQ(FP_IdentifyTemplateRecords(probe.handle, records.data(), lengths.data(),
                                         static_cast<int32_t>(lengths.size()), 40, mode, streamed,
                                         4, &found),
              FP_OK);
    // FIRST and BEST give a single candidate, while TOP fills all four places. Only three stored
    // images show the probe's finger, so TOP has to list something beyond them.
    ASSERT_EQ(count, mode == FP_IDENTIFY_TOP ? 4 : 1);
    ASSERT_EQ(found, count);
    EXPECT_LT(inGallery[0].key, 3u);  // 101_1, 101_2 or 101_3
    EXPECT_EQ(inGallery[0].accepted, 1);
    for (int32_t i = 0; i < count; ++i) {
      // The stream call is given no keys, so agreement here means that it reports a record's
      // position as its key. Scores must be equal to the last bit, too.
      EXPECT_EQ(inGallery[i].key, streamed[i].key);
      EXPECT_EQ(inGallery[i].position, streamed[i].position);
      EXPECT_EQ(inGallery[i].score, streamed[i].score);
      EXPECT_EQ(inGallery[i].accepted, streamed[i].accepted);
    }
  }
  // A threshold beyond the scale accepts nothing.
  FP_TemplateCandidate none;
  int32_t count = -1;
  // With nothing accepted, BEST returns FP_NO_MATCH and a count of 0, which is an answer and not
  // an error.
  EXPECT_EQ(FP_IdentifyTemplate(gallery, probe.handle, 100, FP_IDENTIFY_BEST, &none, 1, &count),
            FP_NO_MATCH);
  EXPECT_EQ(count, 0);
  // A prepared template added and removed.
  EXPECT_EQ(FP_TemplateGalleryAdd(gallery, 500, probe.handle), FP_OK);
  // The gallery now holds the probe's own template under key 500, and it must outrank the three
  // other impressions of the finger.
  EXPECT_EQ(FP_IdentifyTemplate(gallery, probe.handle, 40, FP_IDENTIFY_BEST, &none, 1, &count),
            FP_OK);
  EXPECT_EQ(none.key, 500u);
  EXPECT_EQ(FP_TemplateGalleryRemove(gallery, 500), FP_OK);
  // A second removal finds no such key, which shows that the first one took effect.
  EXPECT_EQ(FP_TemplateGalleryRemove(gallery, 500), FP_ERR_NO_KEY);
  EXPECT_EQ(FP_DestroyTemplateGallery(gallery), FP_OK);
  EXPECT_EQ(FP_DestroyTemplateGallery(gallery), FP_ERR_TEMPLATE_GALLERY);
}

// Levels are thresholds on the false-match scale, strictest first; the
// code's grade-reading levels and anything outside 1..8 are refused.
TEST(TemplateMatchExports, LevelsAreFalseMatchThresholds) {
  // For refused levels the expected threshold is -7, the value the loop puts in beforehand, so
  // these cases also check that a refusal leaves the output alone.
  struct Case {
    std::int32_t level, result;
    float threshold;
  };
  // 30 and 40 are valid thresholds but not valid levels, so a caller who mixes the two up gets an
  // error and not a number.
  const Case cases[] = {{1, FP_OK, 50}, {3, FP_OK, 40}, {5, FP_OK, 30}, {8, FP_OK, 20},
                        {0, FP_ERR_MATCH_LEVEL, -7}, {9, FP_ERR_MATCH_LEVEL, -7},
                        {30, FP_ERR_MATCH_LEVEL, -7}, {40, FP_ERR_MATCH_LEVEL, -7},
                        {-1, FP_ERR_MATCH_LEVEL, -7}};
  for (const Case& c : cases) {
    float threshold = -7;
    EXPECT_EQ(FP_TemplateLevelThreshold(c.level, &threshold), c.result) << "level " << c.level;
    EXPECT_EQ(threshold, c.threshold) << "level " << c.level;
  }
  // Starts above the strictest threshold so that level 1 passes. The loop covers the levels
  // missing from the table and demands a strict fall, so no two levels may share a threshold.
  float previous = 100;
  for (std::int32_t level = 1; level <= 8; ++level) {
    float threshold = 0;
    ASSERT_EQ(FP_TemplateLevelThreshold(level, &threshold), FP_OK);
    EXPECT_LT(threshold, previous) << "level " << level;
    previous = threshold;
  }
  EXPECT_EQ(FP_TemplateLevelThreshold(1, nullptr), FP_ERR_ARGUMENT);
}

TEST(TemplateMatchExports, HandlesArgumentsAndRecordsAreRefused) {
  const Extracted one("102_1.bmp");
  const int32_t size = static_cast<int32_t>(one.record.size());
  Prepared p;
  ASSERT_EQ(FP_PrepareTemplateRecord(one.record.data(), size, 0, &p.handle), FP_OK);
  // A value other than 0, so that the reset to 0 after a failed preparation is visible; score
  // starts at -1 for the same reason.
  int32_t handle = 7;
  float score = -1;
  // Records.
  EXPECT_EQ(FP_PrepareTemplateRecord(one.record.data(), size - 1, 0, &handle), FP_ERR_RECORD);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(FP_PrepareTemplateRecord(one.record.data(), size, 1, &handle), FP_ERR_RECORD);
  // The first record is good and only the second is cut to 3 bytes, so both sides have to be
  // checked. The score is set to 0, not left as it was.
  EXPECT_EQ(FP_CompareTemplateRecords(one.record.data(), size, one.record.data(), 3, &score),
            FP_ERR_RECORD);
  EXPECT_EQ(score, 0);
  // Arguments.
  EXPECT_EQ(FP_PrepareTemplateRecord(nullptr, 0, 0, &handle), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_PrepareTemplateRecord(one.record.data(), -1, 0, &handle), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_PrepareTemplateRecord(one.record.data(), size, 0, nullptr), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_PrepareTemplate(one.context, nullptr), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_CompareTemplates(p.handle, p.handle, nullptr), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_CompareTemplateRecords(nullptr, 0, one.record.data(), size, &score),
            FP_ERR_ARGUMENT);
  // Handles: released, never issued, of another kind.
  Prepared released;
  ASSERT_EQ(FP_PrepareTemplateRecord(one.record.data(), size, 0, &released.handle), FP_OK);
  ASSERT_EQ(FP_ReleaseTemplate(released.handle), FP_OK);
  // The stale number is kept for the checks below, and the holder is emptied so that its
  // destructor does not release it again.
  const int32_t stale = released.handle;
  released.handle = 0;
  const int32_t gallery = FP_CreateTemplateGallery(1);
  // Every call here has valid partners, p and the gallery, so the refusal can only concern the bad
  // handle.
  for (int32_t bad : {stale, 0, -1, 12345, one.context, gallery}) {
    EXPECT_EQ(FP_ReleaseTemplate(bad), FP_ERR_PREPARED_TEMPLATE) << bad;
    EXPECT_EQ(FP_CompareTemplates(p.handle, bad, &score), FP_ERR_PREPARED_TEMPLATE) << bad;
    EXPECT_EQ(FP_TemplateGalleryAdd(gallery, 1, bad), FP_ERR_PREPARED_TEMPLATE) << bad;
  }
  // The same the other way round: p.handle is a live prepared template and still no gallery.
  for (int32_t bad : {0, -1, 12345, one.context, p.handle}) {
    EXPECT_EQ(FP_TemplateGalleryCount(bad), FP_ERR_TEMPLATE_GALLERY) << bad;
    EXPECT_EQ(FP_TemplateGalleryAdd(bad, 1, p.handle), FP_ERR_TEMPLATE_GALLERY) << bad;
    EXPECT_EQ(FP_DestroyTemplateGallery(bad), FP_ERR_TEMPLATE_GALLERY) << bad;
  }
  // The context, which holds no template after a failed extraction.
  const int32_t empty = FP_OpenTemplateContext();
  // This context was opened but never used for an extraction, so the handle is accepted and the
  // template is what is missing.
  EXPECT_EQ(FP_PrepareTemplate(empty, &handle), FP_ERR_NO_TEMPLATE);
  EXPECT_EQ(FP_PrepareTemplate(123, &handle), FP_ERR_TEMPLATE_CONTEXT);
  FP_CloseTemplateContext(empty);
  // Searches.
  FP_TemplateCandidate c[2];
  int32_t count = -1;
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, 40, 7, c, 2, &count), FP_ERR_ARGUMENT);
  // A search needs room for at least one candidate. Capacity 0 does not ask for the count here, as
  // it does with the minutiae and record exports.
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, 40, FP_IDENTIFY_TOP, c, 0, &count),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, 40, FP_IDENTIFY_TOP, nullptr, 2, &count),
            FP_ERR_ARGUMENT);
  // Every ordered comparison with NaN is false, so such a threshold needs a check of its own;
  // otherwise the search would run and merely accept nothing.
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, std::nanf(""), FP_IDENTIFY_TOP, c, 2, &count),
            FP_ERR_ARGUMENT);
  // On an empty gallery TOP succeeds with an empty list, whereas FIRST, which asks for a match,
  // answers FP_NO_MATCH.
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, 40, FP_IDENTIFY_TOP, c, 2, &count), FP_OK);
  EXPECT_EQ(count, 0);  // an empty gallery
  EXPECT_EQ(FP_IdentifyTemplate(gallery, p.handle, 40, FP_IDENTIFY_FIRST, c, 2, &count),
            FP_NO_MATCH);
  const int32_t negative = -5;
  // A negative length would make the position of every later record meaningless, so the whole call
  // is refused, unlike a damaged record, which spoils only its own entry.
  EXPECT_EQ(FP_IdentifyTemplateRecords(p.handle, one.record.data(), &negative, 1, 40,
                                       FP_IDENTIFY_TOP, c, 2, &count),
            FP_ERR_ARGUMENT);
  // No records at all is a valid search, and the two pointers may then be null.
  EXPECT_EQ(
      FP_IdentifyTemplateRecords(p.handle, nullptr, nullptr, 0, 40, FP_IDENTIFY_TOP, c, 2, &count),
      FP_OK);
  EXPECT_EQ(FP_IdentifyTemplateRecords(stale, one.record.data(), &size, 1, 40, FP_IDENTIFY_TOP, c,
                                       2, &count),
            FP_ERR_PREPARED_TEMPLATE);
  uint64_t key = 1;
  EXPECT_EQ(FP_TemplateGalleryAddRecords(gallery, -1, &key, one.record.data(), &size, nullptr),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_TemplateGalleryAddRecords(gallery, 1, &key, one.record.data(), &negative, nullptr),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_TemplateGalleryMemory(gallery, nullptr), FP_ERR_ARGUMENT);
  // Creation returns a handle and not a code, so an argument out of range shows as 0.
  EXPECT_EQ(FP_CreateTemplateGallery(-1), 0);
  EXPECT_EQ(FP_CreateTemplateGallery(5000), 0);
  FP_DestroyTemplateGallery(gallery);
}

}  // namespace
}  // namespace ridgekit
