#include "library/extraction.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "capture/frame_source.h"
#include "cli/result_reasons.h"
#include "extract/feature_code.h"
#include "extract/pipeline.h"
#include "extract/primary_code.h"
#include "extract/skeleton_picture.h"
#include "extract/warning.h"
#include "file_access.h"
#include "library/enrollment.h"
#include "result_code.h"
#include "ridgekit.h"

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

// The warning of the extraction under way; the tool reports it with the image.
std::string* PendingWarning = nullptr;

void KeepWarning(const char*, const char* text) {
  if (PendingWarning) *PendingWarning = text;
}

constexpr int kWindowHalf = 111;  // working-window pixel (0, 0) lies 111 pixels up-left of the core

// The code holds no type: it is looked up in the list before the directions
// of bifurcations were folded, where a bifurcation's direction is 20..35.
MinutiaType TypeAt(const MinutiaSnapshot& list, int x, int y) {
  for (int i = 0; i < list.count; ++i)
    if (list.xs[i] == x && list.ys[i] == y)
      return list.directions[i] >= kBifurcationBase ? MinutiaType::kBifurcation
                                                    : MinutiaType::kEnding;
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

bool ExtractImage(const std::string& path, const imaging::ImageOptions& options, Extraction& extraction,
                  std::string& error) {
  if (!imaging::LoadReaderPixels(path, options, extraction.storedRows, extraction.placement, error))
    return false;
  // The frame comes from memory, and "center.bmp" is not wanted either: the
  // tool leaves its working directory alone.
  EnableSkeletonPicture(false);
  AcquireFrameFromPixels(extraction.storedRows.data());
  PendingWarning = &extraction.warning;
  SetWarningHandler(KeepWarning);
  // The same extraction as FP_GetPrimaryCode, with the intermediates that
  // tell endings from bifurcations.
  auto stages = std::make_unique<MinutiaeStages>();
  const auto start = std::chrono::steady_clock::now();
  extraction.result =
      Widen(static_cast<std::uint16_t>(GetPrimaryCode(extraction.code, stages.get())));
  extraction.extractionNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  SetWarningHandler(nullptr);
  PendingWarning = nullptr;
  extraction.centreX = CentreX;
  extraction.centreY = CentreY;
  extraction.minutiae = CodeMinutiae(extraction, *stages);
  return true;
}

bool LoadProbeCode(const std::string& path, const imaging::ImageOptions& options, std::uint8_t code[256],
                   std::string& error, std::string* warning) {
  // A 256-byte file is a code; anything else is read as an image.
  std::vector<std::uint8_t> bytes;
  if (path != "-") {
    std::error_code sizeError;
    if (std::filesystem::is_regular_file(path, sizeError) &&
        std::filesystem::file_size(path, sizeError) == 256 && !sizeError) {
      if (!imaging::ReadFile(path, bytes, error)) return false;
      if (bytes.size() != 256) {
        error = path + ": changed while it was read";
        return false;
      }
      std::memcpy(code, bytes.data(), 256);
      return true;
    }
  }
  Extraction extraction;
  if (!ExtractImage(path, options, extraction, error)) return false;
  if (warning) *warning = extraction.warning;
  if (extraction.result != 0) {
    error = imaging::DisplayName(path) + ": no code: " + Reason(extraction.result, Operation::kExtract) +
            " (result " + std::to_string(extraction.result) + ")";
    return false;
  }
  std::memcpy(code, extraction.code, 256);
  return true;
}

}  // namespace ridgekit::tool
