#include "enroll/enrollment_record.h"

#include <cstring>

namespace ridgekit {

thread_local std::uint8_t LastOrientationFlag = 0;

namespace {

std::uint8_t ByteSum(const EnrollmentRecord& record) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < sizeof record; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

}  // namespace

void SealRecord(EnrollmentRecord& record) {
  record.checksum = 0;
  record.checksum = ByteSum(record);
}

ResultCode CheckRecord(const EnrollmentRecord& record) {
  // The sum includes the checksum itself, so an intact record adds up to twice it: other bytes
  // summing to 200 give checksum 200, and 400 reduces to 144 on both sides.
  const auto twice = static_cast<std::uint8_t>(2 * record.checksum);
  return ByteSum(record) == twice ? kOk : kDamagedRecord;
}

ResultCode StoreSample(EnrollmentRecord& record, const std::uint8_t* primaryCode, int slot) {
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, primaryCode, kCodeSize);
  if (const ResultCode decoded =
          DecodeFeatureCode(plain, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize);
      decoded != kOk)
    return decoded;

  const int count = plain[kCodeCount];
  record.slotCount[slot] = static_cast<std::int16_t>(count);
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* triple = plain + kCodeTriples + 3 * k;
    record.slotX[slot][k] = triple[0];
    record.slotY[slot][k] = triple[1];
    record.slotDirection[slot][k] = triple[2];
  }
  LastOrientationFlag = plain[kCodeOrientationFlag];
  std::memcpy(record.slotOrientation[slot], plain + kCodeOrientationBlock, kOrientationBlockSize);
  record.slotFree[slot] = 0;
  SealRecord(record);
  return kOk;
}

int ChooseSlot(const EnrollmentRecord& record) {
  if (record.consolidated) return kUpdateSlot;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (record.slotFree[slot] == 1) return slot;
  }
  return -1;
}

}  // namespace ridgekit
