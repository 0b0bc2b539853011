// FP_ExtractFrame against the process-wide path: for every real image and
// every odd frame the same result, code, picture, centre and warning.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "capture/frame_source.h"
#include "extract/primary_code.h"
#include "result_code.h"
#include "frame_extraction_cases.h"

namespace ridgekit {
namespace {

using testing::ExtractionOutcome;
using testing::FrameCase;
using testing::ThroughExtractFrame;
using testing::ThroughProcessPath;
using testing::WorkingDirTest;

// Compares field by field, so a failure names the field that differs. Both test loops use it with
// the process-wide path as the reference. Unequal picture sizes tell a picture written by one path
// only from pictures whose pixels differ.
void ExpectSame(const ExtractionOutcome& process, const ExtractionOutcome& frame,
                const std::string& what) {
  EXPECT_EQ(frame.result, process.result) << what;
  EXPECT_EQ(frame.code, process.code) << what;
  EXPECT_EQ(frame.picture.size(), process.picture.size()) << what;
  EXPECT_TRUE(frame.picture == process.picture) << what << ": pictures differ";
  EXPECT_EQ(frame.centreX, process.centreX) << what;
  EXPECT_EQ(frame.centreY, process.centreY) << what;
  EXPECT_EQ(frame.warning, process.warning) << what;
}

using FrameExtraction = WorkingDirTest;

TEST_F(FrameExtraction, EveryRealImageGivesTheCodeAndPictureOfACapture) {
  int warned = 0;
  for (const FrameCase& frame : testing::RealFrames()) {
    // One capture serves as reference for both row orders. It runs first because it leaves the
    // outcome by value, so nothing later can change it.
    const ExtractionOutcome captured = ThroughProcessPath(frame, true);
    // Success is required here: two equal failures would satisfy ExpectSame without comparing a
    // real code.
    ASSERT_EQ(captured.result, 0) << frame.name;
    ASSERT_EQ(captured.picture.size(), 40000u) << frame.name;
    warned += captured.warning;
    ExpectSame(captured, ThroughExtractFrame(frame, true), frame.name + " bottom-up");
    ExpectSame(captured, ThroughExtractFrame(frame, false), frame.name + " top-down");
  }
  // The set holds fingers whose centre gives the warning, and others.
  EXPECT_GT(warned, 0);
  // With the bound above, the warning flag is compared in both its states.
  EXPECT_LT(warned, static_cast<int>(testing::RealImageNames().size()));
}

TEST_F(FrameExtraction, OddFramesGiveTheResultOfTheProcessPath) {
  std::set<std::int32_t> results;
  for (const FrameCase& frame : testing::OddFrames()) {
    // Acquires without a capture: ThroughProcessPath reports a frame that is not caught as a
    // failure, and a flat or striped frame need not pass for a finger.
    const ExtractionOutcome acquired = ThroughProcessPath(frame, false);
    results.insert(acquired.result);
    ExpectSame(acquired, ThroughExtractFrame(frame, true), frame.name + " bottom-up");
    ExpectSame(acquired, ThroughExtractFrame(frame, false), frame.name + " top-down");
  }
  // Several kinds of failure are among them.
  EXPECT_GE(results.size(), 3u);
}

// What the command-line tool extracts with: one work area prepared again for
// every frame, odd frames that fail among the real ones, with stage 3's
// intermediates. Each frame gives what a capture gives, and the intermediates
// of FP_GetPrimaryCode's own extraction of that frame.
void ExpectSameSnapshot(const MinutiaSnapshot& process, const MinutiaSnapshot& area,
                        const std::string& what) {
  // Whether a snapshot was taken must agree even when neither was. Entries are compared only when
  // both were, since an untaken one may still hold an earlier frame's points.
  EXPECT_EQ(area.taken, process.taken) << what;
  if (!area.taken || !process.taken) return;
  // Stops here on unequal counts, so the loop never reads past the shorter list.
  ASSERT_EQ(area.count, process.count) << what;
  for (int i = 0; i < area.count; ++i) {
    EXPECT_EQ(area.xs[i], process.xs[i]) << what << " " << i;
    EXPECT_EQ(area.ys[i], process.ys[i]) << what << " " << i;
    EXPECT_EQ(area.directions[i], process.directions[i]) << what << " " << i;
  }
}

TEST_F(FrameExtraction, OneAreaPreparedForFrameAfterFrameGivesWhatACaptureGives) {
  std::vector<FrameCase> frames = testing::RealFrames();
  const std::vector<FrameCase> odd = testing::OddFrames();
  // Spreads the odd frames at indexes 1, 4, 7 and so on of the growing list, which leaves two real
  // frames between neighbours. The min keeps the insert position within the list: the 13th odd
  // frame asks for index 37 when there are 36 frames, and goes to the end.
  for (std::size_t k = 0; k < odd.size(); ++k)
    frames.insert(frames.begin() + std::min(frames.size(), 1 + 3 * k), odd[k]);
  // Created once, outside the loop: anything a frame leaves behind in the area, above all a failed
  // one, would show up in the next frame's results.
  const auto area = std::make_unique<FrameExtractionArea>();
  // Each path records into its own stages, so neither overwrites what the other is compared with.
  const auto areaStages = std::make_unique<MinutiaeStages>();
  const auto processStages = std::make_unique<MinutiaeStages>();
  int traced = 0, failed = 0;
  for (const FrameCase& frame : frames) {
    const ExtractionOutcome acquired = ThroughProcessPath(frame, false);
    std::uint8_t code[256];
    for (MinutiaeStages* stages : {areaStages.get(), processStages.get()}) {
      // Clears the marks of the previous frame. An extraction that fails early may not reach these
      // snapshots, and a stale selected.taken would count that frame in traced.
      stages->lastStep = -1;
      stages->afterFacingEndings.taken = stages->selected.taken = false;
    }
    // Extracts again from the frame ThroughProcessPath has just acquired, this time recording the
    // stages, so it must run before the next frame is acquired.
    ASSERT_EQ(GetPrimaryCode(code, processStages.get()), acquired.result) << frame.name;

    // Passes the rows in the file's own order and no picture buffer, hence the check below that no
    // picture was written.
    PrepareFrameExtraction(*area, frame.storedRows.data(), true, nullptr);
    FrameExtractionReport report;
    // Widen is the step FP_GetPrimaryCode also applies, so both results are in the same 32-bit
    // form.
    EXPECT_EQ(Widen(static_cast<std::uint16_t>(
                  ExtractPreparedFrame(*area, code, &report, areaStages.get()))),
              acquired.result)
        << frame.name;
    EXPECT_TRUE(std::equal(code, code + 256, acquired.code.begin())) << frame.name;
    EXPECT_EQ(report.centreX, acquired.centreX) << frame.name;
    EXPECT_EQ(report.centreY, acquired.centreY) << frame.name;
    EXPECT_EQ(report.centreWarning, acquired.warning) << frame.name;
    EXPECT_FALSE(report.pictureWritten) << frame.name;

    // Failing frames are compared as well: both paths must stop at the same step.
    EXPECT_EQ(areaStages->lastStep, processStages->lastStep) << frame.name;
    ExpectSameSnapshot(processStages->afterDirections, areaStages->afterDirections,
                       frame.name + " after directions");
    ExpectSameSnapshot(processStages->afterFacingEndings, areaStages->afterFacingEndings,
                       frame.name + " after facing endings");
    ExpectSameSnapshot(processStages->selected, areaStages->selected, frame.name + " selected");
    traced += areaStages->selected.taken ? 1 : 0;
    failed += acquired.result != 0 ? 1 : 0;
  }
  // Every real finger reaches the last step; failures sit between them.
  EXPECT_GE(traced, static_cast<int>(testing::RealFrames().size()));
  // Enough failures to show that the area is really reused after a failed extraction.
  EXPECT_GE(failed, 3);
}

TEST_F(FrameExtraction, TouchesNoFileAndNoProcessState) {
  std::filesystem::copy_file(testing::TestDataPath("200.bmp"), "200.bmp");
  // Puts one known frame and its results into the process-wide state, to be compared after the
  // extractions.
  testing::WriteInputFile(testing::LoadPixels("102_1.bmp"));
  FP_CatchBlank();
  std::uint8_t before[256];
  ASSERT_EQ(FP_GetPrimaryCode(before), 0);
  // Removed after the reference code is made, so a center.bmp found later can only come from the
  // calls below.
  std::filesystem::remove("center.bmp");
  // Copies the frame, since comparing SensorFrame with itself later would show nothing.
  const std::vector<std::uint8_t> frame(SensorFrame, SensorFrame + kFrameSize);
  const int centreX = CentreX, centreY = CentreY, originX = WindowOriginX, originY = WindowOriginY;

  // Some of the real images do give the centre warning, as the first test requires, so a count
  // that stays zero shows that FP_ExtractFrame does not call the handler.
  testing::detail::WarningCount = 0;
  FP_SetWarningHandler(testing::detail::CountWarning);
  for (const std::string& name : testing::RealImageNames()) {
    std::uint8_t code[256];
    FP_FrameReport report;
    EXPECT_EQ(FP_ExtractFrame(testing::LoadPixels(name).data(), FP_FRAME_ROWS_BOTTOM_UP, code,
                              nullptr, &report),
              0);
    EXPECT_EQ(report.pictureWritten, 0);
  }
  FP_SetWarningHandler(nullptr);
  EXPECT_EQ(testing::detail::WarningCount, 0);
  EXPECT_FALSE(std::filesystem::exists("center.bmp"));
  EXPECT_TRUE(std::vector<std::uint8_t>(SensorFrame, SensorFrame + kFrameSize) == frame);
  EXPECT_EQ(CentreX, centreX);
  EXPECT_EQ(CentreY, centreY);
  EXPECT_EQ(WindowOriginX, originX);
  EXPECT_EQ(WindowOriginY, originY);
  std::uint8_t after[256];
  // Runs on the frame acquired at the start, with no new acquisition. An equal code also covers
  // process state that is not compared one variable at a time.
  ASSERT_EQ(FP_GetPrimaryCode(after), 0);
  EXPECT_EQ(std::memcmp(before, after, 256), 0);
}

TEST(FrameExtractionArguments, AreCheckedBeforeAnythingIsTouched) {
  const std::vector<std::uint8_t> pixels = testing::LoadPixels("101_1.bmp");
  std::uint8_t code[256];
  // Nonzero values beforehand show that the report is cleared even when the call is refused for
  // its missing code.
  FP_FrameReport report{1, 2, 3, 4};
  EXPECT_EQ(FP_ExtractFrame(pixels.data(), 0, nullptr, nullptr, &report), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(report.centreX, 0);
  EXPECT_EQ(report.pictureWritten, 0);

  // The pattern shows that a refused call still clears the code, so a caller who ignores the
  // result does not go on with old bytes.
  std::memset(code, 0xAB, sizeof code);
  EXPECT_EQ(FP_ExtractFrame(nullptr, 0, code, nullptr, nullptr), FP_ERR_FRAME_ARGUMENT);
  for (std::uint8_t b : code) ASSERT_EQ(b, 0);

  std::memset(code, 0xAB, sizeof code);
  // 2 is a flag the call does not know. -1 has every bit set, so a known flag does not excuse the
  // unknown ones beside it.
  EXPECT_EQ(FP_ExtractFrame(pixels.data(), 2, code, nullptr, nullptr), FP_ERR_FRAME_ARGUMENT);
  EXPECT_EQ(FP_ExtractFrame(pixels.data(), -1, code, nullptr, nullptr), FP_ERR_FRAME_ARGUMENT);
  for (std::uint8_t b : code) ASSERT_EQ(b, 0);

  // Report and picture are optional.
  EXPECT_EQ(FP_ExtractFrame(pixels.data(), FP_FRAME_ROWS_BOTTOM_UP, code, nullptr, nullptr), 0);
  // The bytes are joined with OR, so one nonzero byte among the three is enough.
  EXPECT_NE(code[0] | code[1] | code[255], 0);
}

TEST(FrameExtractionArguments, AFailureLeavesTheCodeZeroAndReturnsSignExtended) {
  const std::vector<std::uint8_t> white(160000, 255);
  std::uint8_t code[256];
  std::memset(code, 0xAB, sizeof code);
  const std::int32_t result = FP_ExtractFrame(white.data(), 0, code, nullptr, nullptr);
  // The failure is a negative 16-bit value. Without sign extension -1001, for instance, would
  // arrive as 64535 and pass for a positive result.
  EXPECT_LT(result, -1000);
  for (std::uint8_t b : code) ASSERT_EQ(b, 0);
}

// Without room for its working area (about 0.5 MB, taken per call) a call fails
// with -3 and leaves the code zero. Tried in a fresh child process whose
// address space is capped just above what it already holds; a sanitizer's
// shadow memory does not live with such a cap, so its builds skip this.
TEST(FrameExtractionArguments, WithoutMemoryItFailsWithMinusThreeAndAZeroCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds cannot cap their address space";
#else
  // The threadsafe style runs the test program anew for the child, instead of only forking a
  // process that already holds memory from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> pixels = testing::LoadPixels("101_1.bmp");
  // Runs in the child and reports by exit code: 0 as expected, 1 the extraction succeeded, 2
  // another result or a code not zero, 3 the memory size could not be read, 4 the cap could not be
  // set. _exit skips exit handlers and static destructors, which might need memory themselves.
  const auto starved = [&pixels] {
    std::uint8_t code[256];
    std::memset(code, 0xAB, sizeof code);
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
    std::fclose(statm);
    // The first number in statm is the whole virtual size in pages, the quantity RLIMIT_AS limits
    // in bytes, hence the page size.
    const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // Leaves 131,072 bytes of growth, well under the half megabyte a call needs. The pixels are
    // loaded before the cap, so only the extraction runs short.
    const rlimit cap{held + (1u << 17), held + (1u << 17)};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(4);
    const std::int32_t result =
        FP_ExtractFrame(pixels.data(), FP_FRAME_ROWS_BOTTOM_UP, code, nullptr, nullptr);
    bool zero = true;
    for (std::uint8_t b : code) zero = zero && b == 0;
    _exit(result == -3 && zero ? 0 : result == 0 ? 1 : 2);
  };
  EXPECT_EXIT(starved(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(FrameExtractionArguments, NothingIsKeptBetweenCalls) {
  // The same pixels given twice give the same code: nothing is kept between calls.
  const std::vector<std::uint8_t> a = testing::LoadPixels("103_1.bmp");
  const std::vector<std::uint8_t> b = testing::LoadPixels("101_3.bmp");
  std::uint8_t first[256], other[256], again[256];
  ASSERT_EQ(FP_ExtractFrame(a.data(), FP_FRAME_ROWS_BOTTOM_UP, first, nullptr, nullptr), 0);
  // A different finger in between would leave its traces for the third call if anything were kept.
  ASSERT_EQ(FP_ExtractFrame(b.data(), FP_FRAME_ROWS_BOTTOM_UP, other, nullptr, nullptr), 0);
  ASSERT_EQ(FP_ExtractFrame(a.data(), FP_FRAME_ROWS_BOTTOM_UP, again, nullptr, nullptr), 0);
  EXPECT_EQ(std::memcmp(first, again, 256), 0);
  // Guards the check above: if the code did not depend on the pixels, the repeat would match
  // regardless.
  EXPECT_NE(std::memcmp(first, other, 256), 0);
}

TEST(FrameExtractionExport, IsExportedByItsPlainNameAndGivesTheSameCode) {
  // RTLD_LOCAL keeps the library's symbols out of the global lookup, so the pointer from dlsym and
  // the directly linked function are reached separately.
  void* library = dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The lookup by plain name works only while the function has C linkage. Taking the type from the
  // header's declaration keeps the cast in step with it.
  auto* extract = reinterpret_cast<decltype(&FP_ExtractFrame)>(dlsym(library, "FP_ExtractFrame"));
  ASSERT_NE(extract, nullptr);
  const std::vector<std::uint8_t> pixels = testing::LoadPixels("101_6.bmp");
  std::uint8_t shared[256], linked[256];
  FP_FrameReport report{};
  EXPECT_EQ(extract(pixels.data(), FP_FRAME_ROWS_BOTTOM_UP, shared, nullptr, &report), 0);
  // 101_6 is an image whose centre gives the warning, so the report is seen to be filled through
  // the shared library too.
  EXPECT_EQ(report.centreWarning, 1);
  EXPECT_EQ(FP_ExtractFrame(pixels.data(), FP_FRAME_ROWS_BOTTOM_UP, linked, nullptr, nullptr), 0);
  EXPECT_EQ(std::memcmp(shared, linked, 256), 0);
  // Must follow the last call through extract, whose address may be unmapped from here on.
  dlclose(library);
}

}  // namespace
}  // namespace ridgekit
