// A feature code decoded once, with everything the alignment needs that
// depends on that code alone: its minutiae (directions in degrees), its
// segment table, the classes of its segments (a primary code only: a stored
// code's are made by the comparison when it plays the smaller set) and its
// neighbour index. Two
// prepared codes compare to exactly the result and score FP_CodeMatch gives
// for the two scrambled codes at the same level, without decoding either or
// building any table again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "extract/feature_code.h"
#include "match/align_context.h"
#include "match/code_match.h"
#include "result_code.h"

namespace ridgekit {

// The role a code plays in a comparison: the first (fresh, PrimaryCodeKey)
// or the second (stored, EnrolledCodeKey) argument of FP_CodeMatch.
enum class CodeKind : std::uint8_t { kPrimary, kEnrolled };

class PreparedCode {
 public:
  PreparedCode() = default;
  PreparedCode(PreparedCode&&) noexcept = default;
  PreparedCode& operator=(PreparedCode&&) noexcept = default;

  // Decodes a scrambled 256-byte code of its kind (code may be null) and
  // builds its tables. A missing or damaged code is not refused: it is
  // prepared as damaged, and every comparison with it fails the way
  // FP_CodeMatch fails on it (-23 for a primary code, -22 for an enrolled
  // one). Returns 0, or -3 when the tables cannot be allocated (the code is
  // then left empty, damaged).
  ResultCode Prepare(const std::uint8_t* code, CodeKind kind);

  CodeKind kind() const { return kind_; }
  // 0 when the code decoded; otherwise what FP_CodeMatch reports for it.
  ResultCode status() const { return status_; }
  // The plain form (valid when status() is 0).
  const std::uint8_t* plain() const { return plain_; }
  int minutiaCount() const { return count_; }
  // The set as the alignment reads it (tables valid when the count is 4..30).
  // Built on each call: a view points into this object, which may move.
  AlignSetView view() const;
  // Bytes this code holds, itself and its tables.
  std::size_t MemoryBytes() const;
  // Asks the processor to fetch this code into the cache now, and queues in
  // ahead the tables a comparison with a probe of probeCount minutiae reads
  // (a search does so for the next entry, and the comparison of the current
  // one asks for them a few at a time): the smaller set reads its segments
  // and the classes it keeps, the other its segments and neighbour index
  // (the probe is the smaller on equal counts).
  void QueueFetch(int probeCount, FetchAhead* ahead) const;

 private:
  CodeKind kind_ = CodeKind::kPrimary;
  ResultCode status_ = -23;
  std::int16_t count_ = 0;
  std::uint32_t tableBytes_ = 0;
  std::uint8_t plain_[kCodeSize] = {};
  std::int16_t x_[kMaxCodeMinutiae] = {};
  std::int16_t y_[kMaxCodeMinutiae] = {};
  std::int16_t degrees_[kMaxCodeMinutiae] = {};
  // One block: segments (count x count), their classes (count x count, a
  // primary code only), the neighbour index (count rows).
  std::unique_ptr<std::uint8_t[]> tables_;
};

// FP_CodeMatch on the two codes these were prepared from, at level, with the
// caller's working storage (one context a thread). probe must have been
// prepared as kPrimary and enrolled as kEnrolled (otherwise -23 / -22).
// score (if not null) is always written.
ResultCode ComparePrepared(AlignContext* context, const PreparedCode& probe,
                           const PreparedCode& enrolled, std::int32_t level, std::int32_t* score);

// A stored code as a gallery keeps it when memory counts: its plain form
// alone, decoded once (about 270 bytes, against some 15 KB for a
// PreparedCode of the same code). A comparison builds what it reads of it,
// as ComparePreparedWithCode does, without decoding it again.
class CompactCode {
 public:
  // Decodes a scrambled 256-byte enrolled code (code may be null). A missing
  // or damaged code is kept as damaged: every comparison with it gives -22,
  // as FP_CodeMatch does. Never fails.
  void Prepare(const std::uint8_t* code);

  // 0 when the code decoded; otherwise -22.
  ResultCode status() const { return status_; }
  // The plain form (valid when status() is 0).
  const std::uint8_t* plain() const { return plain_; }
  int minutiaCount() const { return plain_[0]; }
  std::size_t MemoryBytes() const { return sizeof(CompactCode); }
  // Asks the processor to fetch the parts a comparison reads first (the
  // count, the minutiae and the grade letter).
  void Prefetch() const;

 private:
  std::uint8_t plain_[kCodeSize] = {};
  ResultCode status_ = kBadEnrolledCode;
};

// FP_CodeMatch on the probe's code and the code stored compact, at level.
// context must have started zeroed (ThreadAlignContext's does). score (if
// not null) is always written.
ResultCode ComparePreparedWithCompact(AlignContext* context, const PreparedCode& probe,
                                      const CompactCode& enrolled, std::int32_t level,
                                      std::int32_t* score);

// The same with the stored code given scrambled, as FP_CodeMatch takes it
// (null or damaged: -22): it is decoded, and only what the comparison reads
// of it is built, which costs less than preparing it when it is compared
// once. context must have started zeroed (ThreadAlignContext's does).
ResultCode ComparePreparedWithCode(AlignContext* context, const PreparedCode& probe,
                                   const std::uint8_t* enrolledCode, std::int32_t level,
                                   std::int32_t* score);

}  // namespace ridgekit
