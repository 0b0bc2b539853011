/*
 * Decodes feature codes into forms that can be compared repeatedly, and runs the comparisons. A
 * code is decoded in a local copy, then its minutiae are unpacked and, when there are enough of
 * them, turned into tables held in one heap block that views and prefetches address by recomputed
 * offsets. The three comparison entries check the probe first and the stored code second, then
 * derive a threshold, align the two sets, map the similarity to a score and decide. They differ in
 * how much of the stored code is ready beforehand: tables, plain bytes or nothing.
 */
#include "engine/prepared_code.h"

#include <cstring>
#include <new>

#include "match/pair_support.h"
#include "match/segment_table.h"

namespace ridgekit {

namespace {

// Sets with fewer minutiae than this get no tables. Such a code still counts as decoded, so a set
// of 3 has status kOk and a count of 3.
constexpr int kMinAlignMinutiae = 4;

// Places in the table block of a set of n minutiae, in the block's order.
// Only a primary code keeps its classes: a search compares one probe with
// many stored codes, and a stored code that plays the smaller set has the
// classes of its rows with candidates made for the comparison instead (they
// would take a tenth of its memory).
struct TableLayout {
  // Byte offsets from the start of the block; each table ends where the next begins, so a table's
  // size is the difference of two neighbouring fields.
  std::size_t segments, classes, neighbours, total;
};
// Prepare, view and QueueFetch must pass the same n and kind, since the offsets are not stored.
// For n = 20 the segments take 400 entries; an enrolled code then has classes equal to neighbours,
// an empty range, while a primary code has 400 classes between them.
TableLayout LayoutFor(int n, CodeKind kind) {
  TableLayout layout;
  const std::size_t cells = static_cast<std::size_t>(n) * n;
  layout.segments = 0;
  layout.classes = layout.segments + cells * sizeof(SegmentEntry);
  layout.neighbours =
      layout.classes + (kind == CodeKind::kPrimary ? cells * sizeof(SegmentClass) : 0);
  layout.total =
      layout.neighbours + static_cast<std::size_t>(n) * kNeighbourRow * sizeof(NeighbourMask);
  return layout;
}
static_assert(sizeof(SegmentEntry) % alignof(SegmentClass) == 0 &&
                  sizeof(SegmentClass) % alignof(NeighbourMask) == 0,
              "each table starts on a boundary of its own entries");

}  // namespace

// The object is reset before anything can fail, so reusing it never leaves data of the earlier
// code behind. The return value reports only allocation failure; whether the code decoded is told
// by status().
ResultCode PreparedCode::Prepare(const std::uint8_t* code, CodeKind kind) {
  kind_ = kind;
  const ResultCode damaged = kind == CodeKind::kPrimary ? kBadPrimaryCode : kBadEnrolledCode;
  status_ = damaged;
  count_ = 0;
  tableBytes_ = 0;
  tables_.reset();
  std::memset(plain_, 0, sizeof plain_);
  if (code == nullptr) return kOk;

  // Decoding works in place, so it runs on a copy and the caller's bytes stay as they were.
  std::uint8_t block[kCodeSize];
  std::memcpy(block, code, kCodeSize);
  const std::uint32_t key = kind == CodeKind::kPrimary ? PrimaryCodeKey : EnrolledCodeKey;
  if (DecodeFeatureCode(block, key, kCodeWindowSize, kCodeWindowSize) != kOk) return kOk;

  // As FP_CodeMatch unpacks it: the count as stored (decoding allows 0..30).
  std::int16_t direction[kMatchMinutiae];
  std::int16_t x[kMatchMinutiae], y[kMatchMinutiae];
  const std::int16_t count = UnpackMinutiae(block, x, y, direction);
  // Keeps the loop within the member arrays, whatever count was unpacked.
  const int n = count < kMaxCodeMinutiae ? count : kMaxCodeMinutiae;
  for (int i = 0; i < n; ++i) {
    x_[i] = x[i];
    y_[i] = y[i];
    degrees_[i] = kDirectionDegrees[direction[i]];
  }

  if (count >= kMinAlignMinutiae && count <= kMaxCodeMinutiae) {
    const TableLayout layout = LayoutFor(n, kind);
    std::unique_ptr<std::uint8_t[]> tables(new (std::nothrow) std::uint8_t[layout.total]);
    if (!tables) return kOutOfMemory;
    std::uint8_t* base = tables.get();
    auto* segments = reinterpret_cast<SegmentEntry*>(base + layout.segments);
    // The neighbour index is derived from the classes, so an enrolled code needs them too while it
    // is being built. They go to this stack array and are dropped on return.
    SegmentClass unkept[kMaxCodeMinutiae * kMaxCodeMinutiae];
    auto* classes = kind == CodeKind::kPrimary
                        ? reinterpret_cast<SegmentClass*>(base + layout.classes)
                        : unkept;
    auto* neighbours = reinterpret_cast<NeighbourMask*>(base + layout.neighbours);
    // Each step reads the output of the one before: segments from minutiae, classes from segments,
    // index from classes.
    BuildSegmentRows(n, x_, y_, degrees_, segments, n);
    ClassifySegmentRows(n, SegmentRows(segments, n), classes, n);
    IndexNeighbourRowsOfClasses(n, ClassRows(classes, n), neighbours);
    tables_ = std::move(tables);
    tableBytes_ = static_cast<std::uint32_t>(layout.total);
  }
  // Count, plain form and status are set last, so the out-of-memory return above leaves an empty,
  // damaged code.
  count_ = count;
  std::memcpy(plain_, block, kCodeSize);
  status_ = kOk;
  return kOk;
}

AlignSetView PreparedCode::view() const {
  // Row width for the views. It matches the n used in Prepare whenever tables exist, and is 0
  // otherwise.
  const int n = count_ >= kMinAlignMinutiae && count_ <= kMaxCodeMinutiae && tables_ ? count_ : 0;
  const TableLayout layout = LayoutFor(n, kind_);
  std::uint8_t* base = tables_.get();
  if (base == nullptr)
    return {count_, x_, y_, degrees_, {nullptr, 0}, {nullptr, 0}, NeighbourRows(nullptr)};
  const bool keepsClasses = kind_ == CodeKind::kPrimary;
  return {count_,
          x_,
          y_,
          degrees_,
          SegmentRows(reinterpret_cast<const SegmentEntry*>(base + layout.segments), n),
          keepsClasses ? ClassRows(reinterpret_cast<const SegmentClass*>(base + layout.classes), n)
                       : ClassRows(nullptr, 0),
          NeighbourRows(reinterpret_cast<const NeighbourMask*>(base + layout.neighbours))};
}

void PreparedCode::QueueFetch(int probeCount, FetchAhead* ahead) const {
  const char* self = reinterpret_cast<const char*>(this);
  for (std::size_t at = 0; at < sizeof(PreparedCode); at += FetchAhead::kLineBytes)
    __builtin_prefetch(self + at);
  // Queueing empty ranges replaces what was queued before, so no lines of another entry remain.
  if (!tables_) {
    ahead->Queue(nullptr, 0, nullptr, 0);
    return;
  }
  const TableLayout layout = LayoutFor(count_, kind_);
  const std::uint8_t* tables = tables_.get();
  // The segments, then the classes (this code the smaller set; none kept
  // for a stored code) or the index.
  const bool smaller = count_ < probeCount;
  // With 20 minutiae here and a probe of 25, this set is the smaller and the second range is its
  // classes, which is empty for an enrolled code. With 20 against 20 the strict test fails and the
  // range runs from the index to the end of the block.
  const std::size_t second = smaller ? layout.classes : layout.neighbours;
  const std::size_t secondEnd = smaller ? layout.neighbours : layout.total;
  ahead->Queue(tables + layout.segments, layout.classes - layout.segments, tables + second,
               secondEnd - second);
}

// The table size is kept in its own field because the owning pointer does not know its length.
std::size_t PreparedCode::MemoryBytes() const { return sizeof(PreparedCode) + tableBytes_; }

ResultCode ComparePrepared(AlignContext* context, const PreparedCode& probe,
                           const PreparedCode& enrolled, std::int32_t level, std::int32_t* score) {
  // Stands in for a null score, so the code below can write through the pointer unconditionally.
  std::int32_t discarded;
  if (score == nullptr) score = &discarded;
  *score = 0;
  // In FP_CodeMatch's order: the primary code, the enrolled code, the level.
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  if (enrolled.status() != kOk || enrolled.kind() != CodeKind::kEnrolled) return kBadEnrolledCode;

  // Only the low 16 bits of the level count, read as signed: 65537 acts as 1 and 65535 as -1.
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  const int threshold = MatchThreshold(matchLevel, enrolled.plain());
  // A negative threshold is itself the result code, returned before any alignment, with the score
  // still 0.
  if (threshold < 0) return static_cast<ResultCode>(threshold);

  double similarity;
  const ResultCode aligned =
      AlignPreparedSets(context, probe.view(), enrolled.view(), &similarity);
  if (aligned != kOk) return aligned;

  // The score is set only once alignment succeeds, and DecideMatch receives the same pointer.
  const std::int32_t mapped = static_cast<std::int32_t>(MapSimilarity(similarity));
  *score = mapped;
  return DecideMatch(matchLevel, threshold, mapped, probe.plain(), enrolled.plain(), score);
}

namespace {

// The comparison of a prepared probe with a stored code's plain form that
// decoded.
ResultCode ComparePreparedWithPlain(AlignContext* context, const PreparedCode& probe,
                                    const std::uint8_t* plain, std::int32_t level,
                                    std::int32_t* score) {
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  const int threshold = MatchThreshold(matchLevel, plain);
  if (threshold < 0) return static_cast<ResultCode>(threshold);

  // Directions are passed on as unpacked, not in degrees as a PreparedCode holds them.
  std::int16_t x[kMatchMinutiae], y[kMatchMinutiae], direction[kMatchMinutiae];
  const std::int16_t count = UnpackMinutiae(plain, x, y, direction);
  double similarity;
  const ResultCode aligned =
      AlignPreparedWithPlain(context, probe.view(), count, x, y, direction, &similarity);
  if (aligned != kOk) return aligned;

  const std::int32_t mapped = static_cast<std::int32_t>(MapSimilarity(similarity));
  *score = mapped;
  return DecideMatch(matchLevel, threshold, mapped, probe.plain(), plain, score);
}

}  // namespace

void CompactCode::Prepare(const std::uint8_t* code) {
  status_ = kBadEnrolledCode;
  std::memset(plain_, 0, sizeof plain_);
  if (code == nullptr) return;
  std::uint8_t block[kCodeSize];
  std::memcpy(block, code, kCodeSize);
  // On failure plain_ keeps its zeros, so minutiaCount() gives 0 for a damaged code.
  if (DecodeFeatureCode(block, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) != kOk) return;
  std::memcpy(plain_, block, kCodeSize);
  status_ = kOk;
}

void CompactCode::Prefetch() const {
  // The count and 30 minutiae lie in the first 91 bytes.
  __builtin_prefetch(plain_);
  // Those bytes run past the first 64, so a second request covers the rest.
  __builtin_prefetch(plain_ + 64);
}

ResultCode ComparePreparedWithCompact(AlignContext* context, const PreparedCode& probe,
                                      const CompactCode& enrolled, std::int32_t level,
                                      std::int32_t* score) {
  std::int32_t discarded;
  if (score == nullptr) score = &discarded;
  *score = 0;
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  // No kind check is needed here, as a CompactCode is decoded with the enrolled key alone.
  if (enrolled.status() != kOk) return kBadEnrolledCode;
  return ComparePreparedWithPlain(context, probe, enrolled.plain(), level, score);
}

ResultCode ComparePreparedWithCode(AlignContext* context, const PreparedCode& probe,
                                   const std::uint8_t* enrolledCode, std::int32_t level,
                                   std::int32_t* score) {
  std::int32_t discarded;
  if (score == nullptr) score = &discarded;
  *score = 0;
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  if (enrolledCode == nullptr) return kBadEnrolledCode;
  // The decoded form lives only for this call, so comparing the same stored code again decodes it
  // again.
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, enrolledCode, kCodeSize);
  if (DecodeFeatureCode(plain, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) != kOk)
    return kBadEnrolledCode;
  return ComparePreparedWithPlain(context, probe, plain, level, score);
}

}  // namespace ridgekit
