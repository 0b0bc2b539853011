#include "library/extraction.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "cli/result_reasons.h"
#include "extract/feature_code.h"
#include "extract/primary_code.h"
#include "extract/ridge_enhancement.h"
#include "file_access.h"
#include "library/contrast_choice.h"
#include "result_code.h"

namespace ridgekit::tool {

const char* TypeName(MinutiaType type) {
  switch (type) {
    case MinutiaType::kEnding:
      return "ending";
    case MinutiaType::kBifurcation:
      return "bifurcation";
    default:
      return "unknown";
  }
}

namespace {

// What an extraction works in, kept from one image to the next by each
// thread that extracts: 2.9 MB, which a batch would otherwise take from the
// heap and give back for every image.
struct ThreadWork {
  FrameExtractionArea area;
  MinutiaeStages stages;
};

// nullptr when the work area cannot be allocated (the next call tries again).
ThreadWork* WorkOfThisThread() {
  thread_local std::unique_ptr<ThreadWork> work;
  // Default-initialised: the area's scratch is written before it is read.
  if (!work) work.reset(new (std::nothrow) ThreadWork);
  return work.get();
}

constexpr int kWindowHalf = 111;  // working-window pixel (0, 0) lies 111 pixels up-left of the core

// The code holds no type: it is looked up in the list before the directions
// of the skeleton's forks were folded, where a fork's direction is 20..35.
// Stage 2 sets the pixels that are brighter along the ridge flow than across
// it, the light valleys between the dark ridges, so the skeleton follows the
// valleys: a valley forks in front of a ridge that ends and ends between the
// branches of a ridge that forks. A fork of the skeleton is a ridge ending
// (where the standards place one), an end of it a bifurcation.
MinutiaType TypeAt(const MinutiaSnapshot& list, int x, int y) {
  for (int i = 0; i < list.count; ++i)
    if (list.xs[i] == x && list.ys[i] == y)
      return list.directions[i] >= kBifurcationBase ? MinutiaType::kEnding
                                                    : MinutiaType::kBifurcation;
  return MinutiaType::kUnknown;
}

std::vector<FrameMinutia> CodeMinutiae(const Extraction& e, const MinutiaeStages& stages) {
  std::vector<FrameMinutia> minutiae;
  if (e.result != 0) return minutiae;
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, e.code, kCodeSize);
  if (DecodeFeatureCode(plain, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != 0)
    return minutiae;
  const int left = e.centreX - kWindowHalf, top = e.centreY - kWindowHalf;
  for (int i = 0; i < plain[kCodeCount]; ++i) {
    const std::uint8_t* t = plain + kCodeTriples + 3 * i;
    const MinutiaType type = stages.afterFacingEndings.taken
                                 ? TypeAt(stages.afterFacingEndings, t[0], t[1])
                                 : MinutiaType::kUnknown;
    minutiae.push_back({left + t[0], top + t[1], t[2], type});
  }
  return minutiae;
}

}  // namespace

bool ExtractImage(const std::string& path, const imaging::ImageOptions& options,
                  Extraction& extraction, std::string& error, bool withTemplate) {
  imaging::LoadedPicture loaded;
  if (!imaging::LoadPicture(path, options.dpi, loaded, error)) return false;
  extraction.placement = loaded.placement;
  // The same extraction as FP_GetPrimaryCode after a capture of these pixels,
  // in a work area of this thread's own (so that batches run on many
  // threads): no "center.bmp" (the tool leaves its working directory alone),
  // the centre warning recorded instead of shown, and stage 3's
  // intermediates, which tell endings from bifurcations. The time is the
  // extraction's alone, as FP_GetPrimaryCode spends it after the capture's
  // conditioning.
  ThreadWork* work = WorkOfThisThread();
  imaging::Contrast contrast = options.contrast;
  if (work && contrast == imaging::Contrast::kAuto) {
    extraction.contrastChoice = ChooseContrast(loaded, work->area, extraction.storedRows);
    contrast = extraction.contrastChoice->chosen;
  } else {
    if (contrast == imaging::Contrast::kAuto) contrast = imaging::Contrast::kNone;
    extraction.storedRows = imaging::PlaceOnReader(loaded, contrast);
    if (work) PrepareFrameExtraction(work->area, extraction.storedRows.data(), true, nullptr);
  }
  if (withTemplate)
    extraction.finger =
        ExtractFingerTemplate(imaging::PictureAsGiven(loaded, contrast),
                              static_cast<int>(std::lround(extraction.placement.dpi)));
  if (!work) {
    extraction.result = Widen(static_cast<std::uint16_t>(kOutOfMemory));
    return true;
  }
  // The one intermediate read below; stage 3 records it afresh when it runs.
  work->stages.afterFacingEndings.taken = false;
  FrameExtractionReport report;
  const auto start = std::chrono::steady_clock::now();
  extraction.result = Widen(static_cast<std::uint16_t>(
      ExtractPreparedFrame(work->area, extraction.code, &report, &work->stages)));
  extraction.extractionNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  if (report.centreWarning) extraction.warning = kCentreWarningText;
  extraction.centreX = report.centreX;
  extraction.centreY = report.centreY;
  extraction.minutiae = CodeMinutiae(extraction, work->stages);
  return true;
}

ProbeRead ReadProbeCode(const std::string& path, const imaging::ImageOptions& options,
                        std::uint8_t code[256], std::string& error, std::string* warning) {
  // A 256-byte file is a code; anything else is read as an image.
  std::vector<std::uint8_t> bytes;
  if (path != "-") {
    std::error_code sizeError;
    if (std::filesystem::is_regular_file(path, sizeError) &&
        std::filesystem::file_size(path, sizeError) == 256 && !sizeError) {
      if (!imaging::ReadFile(path, bytes, error)) return ProbeRead::kUnreadable;
      if (bytes.size() != 256) {
        error = path + ": changed while it was read";
        return ProbeRead::kUnreadable;
      }
      std::memcpy(code, bytes.data(), 256);
      return ProbeRead::kCode;
    }
  }
  Extraction extraction;
  if (!ExtractImage(path, options, extraction, error)) return ProbeRead::kUnreadable;
  if (warning) *warning = extraction.warning;
  return CodeOfExtraction(path, extraction, code, error);
}

ProbeRead CodeOfExtraction(const std::string& path, const Extraction& extraction,
                           std::uint8_t code[256], std::string& error) {
  if (extraction.result != 0) {
    error = imaging::DisplayName(path) + ": no code: " +
            Reason(extraction.result, Operation::kExtract) + " (result " +
            std::to_string(extraction.result) + ")";
    return ProbeRead::kNoCode;
  }
  std::memcpy(code, extraction.code, 256);
  return ProbeRead::kCode;
}

bool LoadProbeCode(const std::string& path, const imaging::ImageOptions& options,
                   std::uint8_t code[256], std::string& error, std::string* warning) {
  return ReadProbeCode(path, options, code, error, warning) == ProbeRead::kCode;
}

}  // namespace ridgekit::tool
