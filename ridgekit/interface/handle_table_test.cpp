/*
 * Exercises insert, resolve and remove on two tables that share one record type and differ only in
 * kind tag. Each test builds its own tables, so slot numbers and generations start afresh.
 */
#include "handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace ridgekit {
namespace {

struct Thing {
  int value = 0;
};
using CaptureTable = HandleTable<Thing, HandleKind::kCapture>;
using EnrollTable = HandleTable<Thing, HandleKind::kEnroll>;

TEST(HandleTable, IssuesPositiveNonZeroHandlesThatResolve) {
  CaptureTable table;
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 100; ++i) {
    auto thing = std::make_unique<Thing>();
    thing->value = i;
    const std::uint32_t handle = table.Insert(std::move(thing));
    ASSERT_NE(handle, 0u);
    // Kind 1 sets bit 29 and leaves bit 31 clear, so the signed value stays positive.
    ASSERT_GT(static_cast<std::int32_t>(handle), 0);
    ASSERT_TRUE(seen.insert(handle).second);
    ASSERT_EQ(table.Resolve(handle)->value, i);
  }
}

TEST(HandleTable, ClosedNeverIssuedAndForeignHandlesResolveToNothing) {
  CaptureTable captures;
  EnrollTable enrolls;
  const std::uint32_t capture = captures.Insert(std::make_unique<Thing>());
  const std::uint32_t enroll = enrolls.Insert(std::make_unique<Thing>());
  EXPECT_EQ(captures.Resolve(0), nullptr);
  // The first capture handle is 0x20010001; adding 1 names slot 2, past the table's single slot.
  EXPECT_EQ(captures.Resolve(capture + 1), nullptr);
  EXPECT_EQ(captures.Resolve(0xFFFFFFFFu), nullptr);
  // Both handles hold slot 1 and generation 1, so only the kind tag separates them.
  EXPECT_EQ(captures.Resolve(enroll), nullptr);
  EXPECT_EQ(enrolls.Resolve(capture), nullptr);
  EXPECT_FALSE(captures.Remove(enroll));

  EXPECT_TRUE(captures.Remove(capture));
  EXPECT_EQ(captures.Resolve(capture), nullptr);
  EXPECT_FALSE(captures.Remove(capture));
}

TEST(HandleTable, AReusedSlotGetsANewHandle) {
  CaptureTable table;
  const std::uint32_t first = table.Insert(std::make_unique<Thing>());
  ASSERT_TRUE(table.Remove(first));
  // Slot 1 returns from the free list with generation 2: 0x20010001 becomes 0x20020001.
  const std::uint32_t second = table.Insert(std::make_unique<Thing>());
  EXPECT_NE(first, second);
  EXPECT_EQ(table.Resolve(first), nullptr);
  EXPECT_NE(table.Resolve(second), nullptr);
}

TEST(HandleTable, RefusesAMissingRecord) {
  CaptureTable table;
  EXPECT_EQ(table.Insert(nullptr), 0u);
}

}  // namespace
}  // namespace ridgekit
