#include "engine/prepared_code.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/engine_test_codes.h"
#include "engine/gallery.h"
#include "extract/feature_code.h"
#include "match/align_context.h"
#include "match/align_minutiae.h"
#include "match/code_match.h"

namespace ridgekit {
namespace {

using testing::CodeBlock;

// Under a sanitizer (ten times slower and more) every third primary code is
// compared; the normal build compares them all.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kPrimaryStride = 3;
#else
constexpr std::size_t kPrimaryStride = 1;
#endif

TEST(SampleCodes, AreThereAndMostlyUsable) {
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  ASSERT_EQ(primaries.size(), 80u);
  ASSERT_EQ(enrolled.size(), 80u);
  int usable = 0;
  for (const CodeBlock& code : primaries) {
    PreparedCode prepared;
    ASSERT_EQ(prepared.Prepare(code.data(), CodeKind::kPrimary), kOk);
    usable += prepared.status() == kOk;
  }
  EXPECT_GE(usable, 70);
}

// The heart of the engine: every pair of test codes, at every level, gives
// through prepared codes exactly what FP_CodeMatch gives, and so do a
// prepared probe against a stored code compared once and against one kept
// compact.
TEST(PreparedCode, ComparesExactlyAsCodeMatchOverAllPairsAndLevels) {
  const std::vector<CodeBlock> primaries = testing::TestPrimaryCodes();
  const std::vector<CodeBlock> enrolled = testing::TestEnrolledCodes();
  std::vector<PreparedCode> preparedPrimaries(primaries.size()), preparedEnrolled(enrolled.size());
  std::vector<CompactCode> compactEnrolled(enrolled.size());
  for (std::size_t k = 0; k < primaries.size(); ++k)
    ASSERT_EQ(preparedPrimaries[k].Prepare(primaries[k].data(), CodeKind::kPrimary), kOk);
  for (std::size_t k = 0; k < enrolled.size(); ++k) {
    ASSERT_EQ(preparedEnrolled[k].Prepare(enrolled[k].data(), CodeKind::kEnrolled), kOk);
    compactEnrolled[k].Prepare(enrolled[k].data());
  }

  AlignContext* context = ThreadAlignContext();
  ASSERT_NE(context, nullptr);
  std::map<int, int> outcomes;  // how often each result came up
  int storedSmaller = 0;  // aligned with the stored code as the smaller set
  for (std::int32_t level : testing::TestLevels()) {
    for (std::size_t p = 0; p < primaries.size(); p += kPrimaryStride) {
      for (std::size_t e = 0; e < enrolled.size(); ++e) {
        std::int32_t expectedScore = -7, score = -7;
        const ResultCode expected =
            CodeMatch(primaries[p].data(), enrolled[e].data(), level, &expectedScore);
        const ResultCode result =
            ComparePrepared(context, preparedPrimaries[p], preparedEnrolled[e], level, &score);
        ASSERT_EQ(result, expected) << "primary " << p << " enrolled " << e << " level " << level;
        ASSERT_EQ(score, expectedScore) << "primary " << p << " enrolled " << e << " level " << level;
        // The stored code given scrambled, built only as far as it is read.
        std::int32_t onceScore = -7;
        const ResultCode once = ComparePreparedWithCode(context, preparedPrimaries[p],
                                                        enrolled[e].data(), level, &onceScore);
        ASSERT_EQ(once, expected) << "primary " << p << " enrolled " << e << " level " << level;
        ASSERT_EQ(onceScore, expectedScore)
            << "primary " << p << " enrolled " << e << " level " << level;
        // The stored code kept compact.
        std::int32_t compactScore = -7;
        const ResultCode compact = ComparePreparedWithCompact(
            context, preparedPrimaries[p], compactEnrolled[e], level, &compactScore);
        ASSERT_EQ(compact, expected) << "primary " << p << " enrolled " << e << " level " << level;
        ASSERT_EQ(compactScore, expectedScore)
            << "primary " << p << " enrolled " << e << " level " << level;
        ++outcomes[expected];
        storedSmaller += (expected == kOk || expected == kNoMatch) &&
                         preparedEnrolled[e].minutiaCount() < preparedPrimaries[p].minutiaCount();
      }
    }
  }
  // The set reaches every way out: matches, non-matches and each failure.
  for (int code : {0, -1, -22, -23, -24, -1311, -1312, -2, -5})
    EXPECT_GT(outcomes[code], 0) << "no comparison ended with " << code;
  // A stored code keeps no classes; as the smaller set it has them made.
  EXPECT_GT(storedSmaller, 0);
}

// A prepared stored code first, as the smaller set or not, against minutiae
// given as arrays: the alignment makes the classes the stored code does not
// keep, after the other set's, which it builds in the same place.
TEST(PreparedCode, AStoredCodeAlignsWithMinutiaeGivenAsArrays) {
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  // A code prepared, and its minutiae as FP_CodeMatch unpacks them.
  struct Unpacked {
    PreparedCode prepared;
    std::int16_t count = 0;
    std::int16_t x[kMatchMinutiae], y[kMatchMinutiae], direction[kMatchMinutiae];
    ResultCode Prepare(const CodeBlock& code, CodeKind kind) {
      const ResultCode result = prepared.Prepare(code.data(), kind);
      count = UnpackMinutiae(prepared.plain(), x, y, direction);
      return result;
    }
  };
  AlignContext* context = ThreadAlignContext();
  ASSERT_NE(context, nullptr);
  int smaller = 0, larger = 0;
  for (std::size_t e = 0; e < enrolled.size(); e += 4) {
    Unpacked stored;
    ASSERT_EQ(stored.Prepare(enrolled[e], CodeKind::kEnrolled), kOk);
    if (stored.prepared.status() != kOk) continue;
    for (std::size_t p = 0; p < primaries.size(); p += 2) {
      Unpacked probe;
      ASSERT_EQ(probe.Prepare(primaries[p], CodeKind::kPrimary), kOk);
      if (probe.prepared.status() != kOk) continue;
      double expected = -1, similarity = -1;
      const ResultCode plain =
          AlignMinutiae(stored.count, stored.x, stored.y, stored.direction, probe.count, probe.x,
                        probe.y, probe.direction, &expected, nullptr, kCodeWindowSize,
                        kCodeWindowSize);
      const ResultCode result = AlignPreparedWithPlain(context, stored.prepared.view(), probe.count,
                                                       probe.x, probe.y, probe.direction,
                                                       &similarity);
      ASSERT_EQ(result, plain) << "enrolled " << e << " primary " << p;
      ASSERT_EQ(similarity, expected) << "enrolled " << e << " primary " << p;
      if (plain == kOk) (stored.count <= probe.count ? smaller : larger) += 1;
    }
  }
  EXPECT_GT(smaller, 0);
  EXPECT_GT(larger, 0);
}

// A search queues for the next entry the tables its comparison reads: the
// segments, and the classes (the smaller set; a stored code keeps none) or
// the neighbour index (the larger one, or equal: the probe plays the smaller).
TEST(PreparedCode, QueuesTheTablesItsRoleReads) {
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  PreparedCode stored, probe, damaged;
  ASSERT_EQ(stored.Prepare(enrolled[0].data(), CodeKind::kEnrolled), kOk);
  ASSERT_EQ(probe.Prepare(primaries[0].data(), CodeKind::kPrimary), kOk);
  ASSERT_EQ(damaged.Prepare(nullptr, CodeKind::kEnrolled), kOk);
  ASSERT_EQ(stored.status(), kOk);
  ASSERT_EQ(probe.status(), kOk);
  const auto bytes = [](std::size_t n, bool classes, bool index) {
    return n * n * sizeof(SegmentEntry) + (classes ? n * n * sizeof(SegmentClass) : 0) +
           (index ? n * kNeighbourRow * sizeof(NeighbourMask) : 0);
  };
  // The lines that hold that many bytes in two ranges: one or two more
  // than the bytes fill, however the ranges sit on them.
  const auto holds = [](std::size_t lines, std::size_t bytes) {
    return lines * FetchAhead::kLineBytes >= bytes &&
           lines <= bytes / FetchAhead::kLineBytes + 2;
  };
  const std::size_t n = static_cast<std::size_t>(stored.minutiaCount());
  const std::size_t m = static_cast<std::size_t>(probe.minutiaCount());
  FetchAhead ahead;
  stored.QueueFetch(static_cast<int>(n) + 1, &ahead);  // the smaller set
  EXPECT_TRUE(holds(ahead.LinesQueued(), bytes(n, false, false))) << ahead.LinesQueued();
  stored.QueueFetch(static_cast<int>(n), &ahead);  // equal: the larger role
  EXPECT_TRUE(holds(ahead.LinesQueued(), bytes(n, false, true))) << ahead.LinesQueued();
  probe.QueueFetch(static_cast<int>(m) + 1, &ahead);
  EXPECT_TRUE(holds(ahead.LinesQueued(), bytes(m, true, false))) << ahead.LinesQueued();
  probe.QueueFetch(static_cast<int>(m) - 1, &ahead);
  EXPECT_TRUE(holds(ahead.LinesQueued(), bytes(m, false, true))) << ahead.LinesQueued();
  damaged.QueueFetch(20, &ahead);
  EXPECT_EQ(ahead.LinesQueued(), 0u);
}

// What a search queues for the next entry, the comparison's support pass
// asks for as it goes, all of it by its last row; a comparison that ends
// before the pass (too few candidates) leaves it queued for the next queue.
TEST(PreparedCode, TheSupportPassAsksForWhatIsQueued) {
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  std::vector<PreparedCode> stored(enrolled.size());
  for (std::size_t e = 0; e < enrolled.size(); ++e)
    ASSERT_EQ(stored[e].Prepare(enrolled[e].data(), CodeKind::kEnrolled), kOk);
  AlignContext* context = ThreadAlignContext();
  ASSERT_NE(context, nullptr);
  int passed = 0, endedBefore = 0;
  for (std::size_t p = 0; p < primaries.size(); p += 3) {
    PreparedCode probe;
    ASSERT_EQ(probe.Prepare(primaries[p].data(), CodeKind::kPrimary), kOk);
    if (probe.status() != kOk) continue;
    for (std::size_t e = 0; e + 1 < stored.size(); ++e) {
      if (stored[e].status() != kOk || stored[e + 1].status() != kOk) continue;
      stored[e + 1].QueueFetch(probe.minutiaCount(), &context->fetchAhead);
      const std::size_t queued = context->fetchAhead.LinesQueued();
      ASSERT_GT(queued, 0u);
      std::int32_t score;
      const ResultCode result = ComparePrepared(context, probe, stored[e], 1, &score);
      if (result == kOk || result == kNoMatch || result == -5) {
        EXPECT_EQ(context->fetchAhead.LinesQueued(), 0u) << "primary " << p << " enrolled " << e;
        ++passed;
      } else if (result == -2) {
        EXPECT_EQ(context->fetchAhead.LinesQueued(), queued) << "primary " << p << " enrolled " << e;
        ++endedBefore;
      }
    }
  }
  context->fetchAhead.FetchAll();
  EXPECT_GT(passed, 0);
  EXPECT_GT(endedBefore, 0);
}

TEST(PreparedCode, DamagedAndMissingCodesArePreparedAsDamaged) {
  PreparedCode code;
  EXPECT_EQ(code.Prepare(nullptr, CodeKind::kPrimary), kOk);
  EXPECT_EQ(code.status(), kBadPrimaryCode);
  CodeBlock zeros{};
  EXPECT_EQ(code.Prepare(zeros.data(), CodeKind::kEnrolled), kOk);
  EXPECT_EQ(code.status(), kBadEnrolledCode);
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  // An enrolled code prepared as a primary one: refused where FP_CodeMatch
  // refuses it as its first argument.
  PreparedCode wrongKind, probe;
  ASSERT_EQ(wrongKind.Prepare(enrolled[0].data(), CodeKind::kPrimary), kOk);
  ASSERT_EQ(probe.Prepare(testing::SamplePrimaryCodes()[0].data(), CodeKind::kPrimary), kOk);
  std::int32_t score = 5;
  EXPECT_EQ(ComparePrepared(ThreadAlignContext(), probe, probe, 1, &score), kBadEnrolledCode);
  EXPECT_EQ(score, 0);
  // Compared once: a missing or damaged stored code, or a damaged probe.
  const std::uint8_t* const damagedCodes[] = {nullptr, zeros.data()};
  for (const std::uint8_t* stored : damagedCodes) {
    score = 5;
    EXPECT_EQ(ComparePreparedWithCode(ThreadAlignContext(), probe, stored, 1, &score),
              kBadEnrolledCode);
    EXPECT_EQ(score, 0);
  }
  EXPECT_EQ(ComparePreparedWithCode(ThreadAlignContext(), wrongKind, enrolled[0].data(), 1, &score),
            kBadPrimaryCode);
  // Kept compact: a missing or damaged stored code (a primary code among
  // them, which fails the enrolled key), or a damaged probe.
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  const std::uint8_t* const compactDamaged[] = {nullptr, zeros.data(), primaries[0].data()};
  for (const std::uint8_t* stored : compactDamaged) {
    CompactCode compact;
    compact.Prepare(stored);
    EXPECT_EQ(compact.status(), kBadEnrolledCode);
    score = 5;
    EXPECT_EQ(ComparePreparedWithCompact(ThreadAlignContext(), probe, compact, 1, &score),
              kBadEnrolledCode);
    EXPECT_EQ(score, 0);
  }
  CompactCode compact;
  compact.Prepare(enrolled[0].data());
  EXPECT_EQ(compact.status(), kOk);
  EXPECT_EQ(ComparePreparedWithCompact(ThreadAlignContext(), wrongKind, compact, 1, &score),
            kBadPrimaryCode);
  EXPECT_EQ(score, 0);
  // A code kept compact again after a damaged one forgets it, and the other way.
  compact.Prepare(zeros.data());
  EXPECT_EQ(compact.status(), kBadEnrolledCode);
  EXPECT_EQ(compact.minutiaCount(), 0);
}

TEST(PreparedCode, SurvivesAMove) {
  const std::vector<CodeBlock> primaries = testing::SamplePrimaryCodes();
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  PreparedCode probe, stored;
  ASSERT_EQ(probe.Prepare(primaries[1].data(), CodeKind::kPrimary), kOk);
  ASSERT_EQ(stored.Prepare(enrolled[0].data(), CodeKind::kEnrolled), kOk);
  std::vector<PreparedCode> moved;
  moved.push_back(std::move(stored));
  moved.resize(100);  // moves it again
  std::int32_t expectedScore, score;
  const ResultCode expected = CodeMatch(primaries[1].data(), enrolled[0].data(), 1, &expectedScore);
  EXPECT_EQ(ComparePrepared(ThreadAlignContext(), probe, moved[0], 1, &score), expected);
  EXPECT_EQ(score, expectedScore);
}

TEST(PreparedCode, MemoryIsCountedPerMinutia) {
  const std::vector<CodeBlock> enrolled = testing::SampleEnrolledCodes();
  PreparedCode code;
  ASSERT_EQ(code.Prepare(enrolled[0].data(), CodeKind::kEnrolled), kOk);
  EXPECT_GT(code.MemoryBytes(), sizeof(PreparedCode));
  EXPECT_LT(code.MemoryBytes(), 20000u);
}

}  // namespace
}  // namespace ridgekit
