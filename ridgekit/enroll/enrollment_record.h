// The record behind an enrollment handle: the three sample slots, the
// alignments between them, the template and the enrolled code, guarded by a
// checksum byte that catches a damaged record or a value that designates none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "enroll/template_set.h"
#include "extract/feature_code.h"
#include "match/align_minutiae.h"
#include "result_code.h"

namespace ridgekit {

constexpr int kSlotCount = 3;
constexpr int kUpdateSlot = 0;
constexpr int kLevelCount = 6;

constexpr ResultCode kDamagedRecord = -21;
constexpr ResultCode kNeedMoreSamples = -32;

// Zero-filled at creation. The two filler bytes are the alignment gaps made
// explicit, so that every byte the checksum covers is one the code writes.
struct EnrollmentRecord {
  std::int16_t result;
  std::uint8_t enrolledCode[kCodeSize];
  std::uint8_t openSetting;
  std::uint8_t consolidated;
  std::uint8_t levelCounts[kLevelCount];
  std::uint8_t slotFree[kSlotCount];
  std::uint8_t slotOrientation[kSlotCount][kOrientationBlockSize];
  std::uint8_t templateOrientation[kOrientationBlockSize];
  std::uint8_t filler0;
  std::int16_t sampleCount;
  std::int16_t slotCount[kSlotCount];
  std::int16_t slotX[kSlotCount][kSampleCapacity];
  std::int16_t slotY[kSlotCount][kSampleCapacity];
  std::int16_t slotDirection[kSlotCount][kSampleCapacity];
  // Entry (a, b) at index 3a + b; (0, 0) holds the latest update alignment.
  PairList pairLists[kSlotCount * kSlotCount];
  TemplateSet selected;
  TemplateSet accumulator;
  std::uint8_t checksum;
  std::uint8_t filler1;
};

static_assert(std::is_standard_layout_v<EnrollmentRecord> &&
                  std::is_trivially_copyable_v<EnrollmentRecord>,
              "the record is handled as plain bytes");
static_assert(std::has_unique_object_representations_v<EnrollmentRecord>,
              "no padding byte may escape the checksum");
static_assert(offsetof(EnrollmentRecord, sampleCount) == 782);
static_assert(offsetof(EnrollmentRecord, pairLists) == 7270);
static_assert(offsetof(EnrollmentRecord, checksum) == 21692);

inline PairList& PairListOf(EnrollmentRecord& record, int a, int b) {
  return record.pairLists[kSlotCount * a + b];
}
inline const PairList& PairListOf(const EnrollmentRecord& record, int a, int b) {
  return record.pairLists[kSlotCount * a + b];
}

// The OrientationFlag of the last sample any session stored on this thread; it
// goes into every enrolled code written afterwards. Every step that writes an
// enrolled code stores its sample first, in the same call, so a session sees
// only its own flag. One a thread: sessions on different threads (each with a
// record of its own) do not meet here.
extern thread_local std::uint8_t LastOrientationFlag;

// Sets the checksum to the sum, modulo 256, of every other byte.
void SealRecord(EnrollmentRecord& record);

// 0 when the record's bytes agree with its checksum, else -21.
ResultCode CheckRecord(const EnrollmentRecord& record);

// Decodes a scrambled primary code into a slot. On failure the decoding's code
// is returned and the record is unchanged.
ResultCode StoreSample(EnrollmentRecord& record, const std::uint8_t* primaryCode, int slot);

// The slot the next sample goes into: the first free slot while collecting,
// the update slot once consolidated; -1 when a collecting record has no free
// slot, which no intact session reaches.
int ChooseSlot(const EnrollmentRecord& record);

}  // namespace ridgekit
