/*
 * Runs a session as a small state machine kept in the record. OpenEnrollment readies it;
 * EnrollSample checks it, stores the sample in a slot, then either collects or, once consolidated
 * is set, updates the template. Every exit after a slot is chosen seals the record, or the next
 * call would reject it.
 */
#include "enroll/enrollment_session.h"

#include <cstring>

#include "enroll/consolidation.h"
#include "enroll/template_accumulator.h"
#include "enroll/template_update.h"

namespace ridgekit {

namespace {

constexpr int kSamplesToConsolidate = 3;

// Seals the record after a step and passes the step's result on.
ResultCode Sealed(EnrollmentRecord& record, ResultCode result) {
  SealRecord(record);
  return result;
}

ResultCode Succeeded(EnrollmentRecord& record, std::uint8_t* enrolledCodeOut) {
  SealRecord(record);
  if (enrolledCodeOut) std::memcpy(enrolledCodeOut, record.enrolledCode, kCodeSize);
  return record.result;
}

ResultCode UpdateStep(EnrollmentRecord& record, std::uint8_t* enrolledCodeOut) {
  if (const ResultCode updated = UpdateTemplate(record); updated != kOk)
    return Sealed(record, updated);
  if (const ResultCode written = WriteEnrolledCode(record); written != kOk)
    return Sealed(record, written);
  return Succeeded(record, enrolledCodeOut);
}

ResultCode CollectStep(EnrollmentRecord& record, std::uint8_t* enrolledCodeOut) {
  // Less than rather than equal: after a failed attempt, samples beyond the third try
  // consolidation again at once.
  if (record.sampleCount < kSamplesToConsolidate) return Sealed(record, kNeedMoreSamples);
  if (const ResultCode consolidated = ConsolidateSamples(record); consolidated != kOk)
    return Sealed(record, consolidated);
  // Set before Succeeded seals the record; from now on ChooseSlot gives the update slot and
  // EnrollSample takes UpdateStep.
  record.consolidated = 1;
  return Succeeded(record, enrolledCodeOut);
}

}  // namespace

void OpenEnrollment(EnrollmentRecord& record, std::uint8_t setting) {
  record.result = kNeedMoreSamples;
  record.openSetting = setting;
  for (std::uint8_t& free : record.slotFree) free = 1;
  SealRecord(record);
}

ResultCode EnrollSample(EnrollmentRecord& record, const std::uint8_t* primaryCode,
                        std::uint8_t* enrolledCodeOut) {
  // Returned without sealing, which would make the damaged bytes pass the next check.
  if (CheckRecord(record) != kOk) return kDamagedRecord;
  const int slot = ChooseSlot(record);
  // Every consolidation attempt frees a slot, so only a record whose bytes
  // were forged consistently can be collecting with none free.
  if (slot < 0) return kDamagedRecord;
  if (const ResultCode stored = StoreSample(record, primaryCode, slot); stored != kOk)
    return Sealed(record, stored);
  // StoreSample has already sealed the record, so this leaves the checksum stale until the step
  // below seals it again.
  ++record.sampleCount;
  return record.consolidated ? UpdateStep(record, enrolledCodeOut)
                             : CollectStep(record, enrolledCodeOut);
}

}  // namespace ridgekit
