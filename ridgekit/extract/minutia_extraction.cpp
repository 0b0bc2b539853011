/*
 * Turns the binary ridge image of stage 2 into the encoded primary code. The image is thinned into
 * workingImage, minutiae are detected there, and parallel x, y and direction lists with one shared
 * count pass through cleaning, direction assignment, selection and encoding. Later steps depend on
 * what earlier ones left in the skeleton and the lists, so their order is part of the algorithm.
 * The other entry points forward to the overload that takes a context, and an optional stages
 * record receives copies along the way without steering the result.
 */
#include "extract/minutia_extraction.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "extract/extraction_context.h"
#include "extract/feature_code.h"
#include "extract/minutia_cleaning.h"
#include "extract/minutia_detection.h"
#include "extract/minutia_directions.h"
#include "extract/thinning.h"

namespace ridgekit {

namespace {

constexpr int kMaxSpurLength = 8;
constexpr int kDirectionSteps = 8;
constexpr int kCodeMinutiae = kMaxCodeMinutiae;  // 30

using ListArray = std::unique_ptr<std::uint8_t[]>;

// The trailing parentheses zero the list, and nothrow turns a failed allocation into a null
// pointer the caller must test. The capacity equals that of the snapshot arrays, so a list of up
// to kMaxMinutiae entries fits both.
ListArray AllocateListArray() { return ListArray(new (std::nothrow) std::uint8_t[kMaxMinutiae]()); }

// Records what the stage has reached; a no-op without a stages record.
class StageLog {
 public:
  explicit StageLog(MinutiaeStages* stages) : stages_(stages) {
    if (stages_) {
      // Just the step number and the taken flags are reset. Images and list contents of an earlier
      // run stay in a reused record, so check taken or lastStep before reading them.
      stages_->lastStep = 0;
      for (MinutiaSnapshot* s : Snapshots()) s->taken = false;
    }
  }
  void Step(int number) {
    if (stages_) stages_->lastStep = number;
  }
  // The pointer to member picks the destination image, so one method serves each of the full-size
  // pictures in the record.
  void Skeleton(std::uint8_t (MinutiaeStages::*which)[kWorkingPixels], const std::uint8_t* image) {
    if (stages_) std::memcpy(stages_->*which, image, kWorkingPixels);
  }
  void Field(const std::uint8_t* field) {
    if (stages_) std::memcpy(stages_->directionField, field, sizeof stages_->directionField);
  }
  void List(MinutiaSnapshot MinutiaeStages::*which, std::int16_t count, const std::uint8_t* xs,
            const std::uint8_t* ys, const std::uint8_t* directions) {
    if (!stages_) return;
    MinutiaSnapshot& s = stages_->*which;
    s.taken = true;
    s.count = count;
    // The count is recorded as it came, but a negative one copies nothing; passed on to memcpy it
    // would become a huge unsigned size.
    const int n = count < 0 ? 0 : count;
    std::memcpy(s.xs, xs, n);
    std::memcpy(s.ys, ys, n);
    if (directions) {
      std::memcpy(s.directions, directions, n);
    } else {
      // Lists taken before directions exist get zeros, not leftovers of an earlier run.
      std::memset(s.directions, 0, n);
    }
  }

 private:
  // A snapshot added to MinutiaeStages must be added here too, or its taken flag is not reset
  // between runs.
  std::array<MinutiaSnapshot*, 7> Snapshots() {
    return {&stages_->candidates,      &stages_->afterSpurs,      &stages_->afterBorderBlocks,
            &stages_->afterRepair,     &stages_->afterDirections, &stages_->afterFacingEndings,
            &stages_->selected};
  }
  MinutiaeStages* stages_;
};

}  // namespace

ResultCode ExtractMinutiaeTraced(std::uint8_t* binaryImage, std::uint8_t* workingImage,
                                 const std::uint8_t* directionField, std::uint8_t* code,
                                 MinutiaeStages* stages) {
  return ExtractMinutiaeTraced(ProcessExtraction, binaryImage, workingImage, directionField, code,
                               stages);
}

ResultCode ExtractMinutiaeTraced(ExtractionContext& context, std::uint8_t* binaryImage,
                                 std::uint8_t* workingImage, const std::uint8_t* directionField,
                                 std::uint8_t* code, MinutiaeStages* stages) {
  constexpr int w = kWorkingWindow;
  constexpr int h = kWorkingWindow;
  StageLog log(stages);
  std::int16_t count = 0;

  log.Skeleton(&MinutiaeStages::binary, binaryImage);
  log.Field(directionField);
  // The number is logged before the work it names, so after a failure lastStep is the step that
  // failed. For example, a failing AssignDirections leaves 9; 15 is reached after encoding has
  // succeeded.
  log.Step(1);
  ThinImage(context.thinning, binaryImage, workingImage, w, h);
  log.Skeleton(&MinutiaeStages::skeleton, workingImage);

  log.Step(2);
  ListArray xs = AllocateListArray();
  ListArray ys = AllocateListArray();
  if (!xs || !ys) return kOutOfMemory;

  log.Step(3);
  DetectCandidates(workingImage, count, xs.get(), ys.get(), w, h);
  log.List(&MinutiaeStages::candidates, count, xs.get(), ys.get(), nullptr);

  log.Step(4);
  // Any nonzero result ends the stage at once and is handed to the caller unchanged; the lists
  // free themselves.
  if (const ResultCode r = RemoveSpurs(kMaxSpurLength, count, xs.get(), ys.get(), workingImage, w, h)) {
    return r;
  }

  log.Step(5);
  // Detection runs again on the same image after spur removal, so the steps below start from the
  // pruned skeleton and not from the first candidates.
  DetectCandidates(workingImage, count, xs.get(), ys.get(), w, h);
  log.Skeleton(&MinutiaeStages::prunedSkeleton, workingImage);
  log.List(&MinutiaeStages::afterSpurs, count, xs.get(), ys.get(), nullptr);

  log.Step(6);
  // Directions are assigned in step 9, but the border and repair steps already take this list
  // along with the coordinates, so it has to exist, zeroed, before them.
  ListArray directions = AllocateListArray();
  if (!directions) return kOutOfMemory;

  log.Step(7);
  RemoveBorderBlockMinutiae(directionField, w, h, kBlockSize, count, xs.get(), ys.get(), directions.get());
  log.List(&MinutiaeStages::afterBorderBlocks, count, xs.get(), ys.get(), directions.get());

  log.Step(8);
  RepairSkeleton(workingImage, count, xs.get(), ys.get(), directions.get(), w, h, context.picture);
  log.Skeleton(&MinutiaeStages::cleanSkeleton, workingImage);
  log.List(&MinutiaeStages::afterRepair, count, xs.get(), ys.get(), directions.get());

  log.Step(9);
  if (const ResultCode r = AssignDirections(kDirectionSteps, count, xs.get(), ys.get(), directions.get(),
                                            workingImage, w, h)) {
    return r;
  }
  log.List(&MinutiaeStages::afterDirections, count, xs.get(), ys.get(), directions.get());

  log.Step(10);
  if (const ResultCode r = RemoveFacingEndings(count, xs.get(), ys.get(), directions.get(), w, h)) {
    return r;
  }
  log.List(&MinutiaeStages::afterFacingEndings, count, xs.get(), ys.get(), directions.get());

  log.Step(11);
  // Folding waits until facing endings have been handled with the unfolded directions. The
  // snapshot before this line therefore still has bifurcations at 20 to 35, while selected holds
  // the folded values that go into the code.
  FoldBifurcationDirections(count, directions.get());

  log.Step(12);
  // This caps the list at the capacity of the code: 76 minutiae would come out as 30, while 28 fit
  // without a cut.
  if (const ResultCode r = KeepCentralMinutiae(count, xs.get(), ys.get(), directions.get(),
                                               kCodeMinutiae, w, h)) {
    return r;
  }
  log.List(&MinutiaeStages::selected, count, xs.get(), ys.get(), directions.get());

  log.Step(13);
  if (const ResultCode r = WritePrimaryCode(code, count, xs.get(), ys.get(), directions.get(), w, h)) {
    return r;
  }

  log.Step(14);
  if (const ResultCode r = EncodeFeatureCode(code, PrimaryCodeKey, w, h)) {
    // A failed extraction leaves no half-written code behind.
    std::memset(code, 0, kCodeSize);
    return r;
  }
  log.Step(15);
  return kOk;
}

ResultCode ExtractMinutiae(std::uint8_t* binaryImage, std::uint8_t* workingImage,
                           std::uint8_t* directionField, std::uint8_t* code) {
  return ExtractMinutiaeTraced(binaryImage, workingImage, directionField, code, nullptr);
}

ResultCode ExtractMinutiae(ExtractionContext& context, std::uint8_t* binaryImage,
                           std::uint8_t* workingImage, std::uint8_t* directionField,
                           std::uint8_t* code) {
  return ExtractMinutiaeTraced(context, binaryImage, workingImage, directionField, code, nullptr);
}

}  // namespace ridgekit
