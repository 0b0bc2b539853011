#include "engine/prepared_code.h"

#include <cstring>
#include <new>

#include "match/pair_support.h"
#include "match/segment_table.h"

namespace ridgekit {

namespace {

constexpr int kMinAlignMinutiae = 4;

// Sizes of the table block of a set of n minutiae, in the block's order.
struct TableLayout {
  std::size_t segments, lengthClasses, bearingClasses, relFromClasses, relToClasses, nearLength,
      nearBearing, nearRelFrom, nearRelTo, total;
};
TableLayout LayoutFor(int n) {
  TableLayout layout;
  const std::size_t cells = static_cast<std::size_t>(n) * n;
  layout.segments = 0;
  layout.lengthClasses = layout.segments + cells * sizeof(SegmentEntry);
  layout.bearingClasses = layout.lengthClasses + cells;
  layout.relFromClasses = layout.bearingClasses + cells;
  layout.relToClasses = layout.relFromClasses + cells;
  // Masks on a 4-byte boundary.
  const std::size_t angleRows = static_cast<std::size_t>(n) * kAngleClasses * sizeof(NeighbourMask);
  layout.nearLength = (layout.relToClasses + cells + 3) / 4 * 4;
  layout.nearBearing = layout.nearLength + static_cast<std::size_t>(n) * kNearLengthRow * sizeof(NeighbourMask);
  layout.nearRelFrom = layout.nearBearing + angleRows;
  layout.nearRelTo = layout.nearRelFrom + angleRows;
  layout.total = layout.nearRelTo + angleRows;
  return layout;
}

}  // namespace

ResultCode PreparedCode::Prepare(const std::uint8_t* code, CodeKind kind) {
  kind_ = kind;
  const ResultCode damaged = kind == CodeKind::kPrimary ? kBadPrimaryCode : kBadEnrolledCode;
  status_ = damaged;
  count_ = 0;
  tableBytes_ = 0;
  tables_.reset();
  std::memset(plain_, 0, sizeof plain_);
  if (code == nullptr) return kOk;

  std::uint8_t block[kCodeSize];
  std::memcpy(block, code, kCodeSize);
  const std::uint32_t key = kind == CodeKind::kPrimary ? PrimaryCodeKey : EnrolledCodeKey;
  if (DecodeFeatureCode(block, key, kCodeWindowSize, kCodeWindowSize) != kOk) return kOk;

  // As FP_CodeMatch unpacks it: the count as stored (decoding allows 0..30).
  std::int16_t direction[kMatchMinutiae];
  std::int16_t x[kMatchMinutiae], y[kMatchMinutiae];
  const std::int16_t count = UnpackMinutiae(block, x, y, direction);
  const int n = count < kMaxCodeMinutiae ? count : kMaxCodeMinutiae;
  for (int i = 0; i < n; ++i) {
    x_[i] = x[i];
    y_[i] = y[i];
    degrees_[i] = kDirectionDegrees[direction[i]];
  }

  if (count >= kMinAlignMinutiae && count <= kMaxCodeMinutiae) {
    const TableLayout layout = LayoutFor(n);
    std::unique_ptr<std::uint8_t[]> tables(new (std::nothrow) std::uint8_t[layout.total]);
    if (!tables) return kOutOfMemory;
    std::uint8_t* base = tables.get();
    auto* segments = reinterpret_cast<SegmentEntry*>(base + layout.segments);
    std::uint8_t* lengthClasses = base + layout.lengthClasses;
    std::uint8_t* bearingClasses = base + layout.bearingClasses;
    std::uint8_t* relFromClasses = base + layout.relFromClasses;
    std::uint8_t* relToClasses = base + layout.relToClasses;
    auto* nearLength = reinterpret_cast<NeighbourMask*>(base + layout.nearLength);
    auto* nearBearing = reinterpret_cast<NeighbourMask*>(base + layout.nearBearing);
    auto* nearRelFrom = reinterpret_cast<NeighbourMask*>(base + layout.nearRelFrom);
    auto* nearRelTo = reinterpret_cast<NeighbourMask*>(base + layout.nearRelTo);
    BuildSegmentRows(n, x_, y_, degrees_, segments, n);
    ClassifySegmentRows(n, SegmentRows(segments, n), lengthClasses, bearingClasses,
                        relFromClasses, relToClasses, n);
    IndexNeighbourRows(n, SegmentRows(segments, n), nearLength, nearBearing, nearRelFrom,
                       nearRelTo);
    tables_ = std::move(tables);
    tableBytes_ = static_cast<std::uint32_t>(layout.total);
  }
  count_ = count;
  std::memcpy(plain_, block, kCodeSize);
  status_ = kOk;
  return kOk;
}

AlignSetView PreparedCode::view() const {
  const int n = count_ >= kMinAlignMinutiae && count_ <= kMaxCodeMinutiae && tables_ ? count_ : 0;
  const TableLayout layout = LayoutFor(n);
  std::uint8_t* base = tables_.get();
  if (base == nullptr)
    return {count_,  x_, y_, degrees_, {nullptr, 0}, {nullptr, nullptr, nullptr, nullptr, 0},
            {nullptr, nullptr, nullptr, nullptr}};
  return {count_,
          x_,
          y_,
          degrees_,
          SegmentRows(reinterpret_cast<const SegmentEntry*>(base + layout.segments), n),
          ClassRows(base + layout.lengthClasses, base + layout.bearingClasses,
                    base + layout.relFromClasses, base + layout.relToClasses, n),
          NeighbourRows(reinterpret_cast<const NeighbourMask*>(base + layout.nearLength),
                        reinterpret_cast<const NeighbourMask*>(base + layout.nearBearing),
                        reinterpret_cast<const NeighbourMask*>(base + layout.nearRelFrom),
                        reinterpret_cast<const NeighbourMask*>(base + layout.nearRelTo))};
}

void PreparedCode::Prefetch() const {
  constexpr std::size_t kLine = 64;
  const char* self = reinterpret_cast<const char*>(this);
  for (std::size_t at = 0; at < sizeof(PreparedCode); at += kLine) __builtin_prefetch(self + at);
  const char* tables = reinterpret_cast<const char*>(tables_.get());
  for (std::size_t at = 0; at < tableBytes_; at += kLine) __builtin_prefetch(tables + at);
}

std::size_t PreparedCode::MemoryBytes() const { return sizeof(PreparedCode) + tableBytes_; }

ResultCode ComparePrepared(AlignContext* context, const PreparedCode& probe,
                           const PreparedCode& enrolled, std::int32_t level, std::int32_t* score) {
  std::int32_t discarded;
  if (score == nullptr) score = &discarded;
  *score = 0;
  // In FP_CodeMatch's order: the primary code, the enrolled code, the level.
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  if (enrolled.status() != kOk || enrolled.kind() != CodeKind::kEnrolled) return kBadEnrolledCode;

  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  const int threshold = MatchThreshold(matchLevel, enrolled.plain());
  if (threshold < 0) return static_cast<ResultCode>(threshold);

  double similarity;
  const ResultCode aligned =
      AlignPreparedSets(context, probe.view(), enrolled.view(), &similarity);
  if (aligned != kOk) return aligned;

  const std::int32_t mapped = static_cast<std::int32_t>(MapSimilarity(similarity));
  *score = mapped;
  return DecideMatch(matchLevel, threshold, mapped, probe.plain(), enrolled.plain(), score);
}

}  // namespace ridgekit
