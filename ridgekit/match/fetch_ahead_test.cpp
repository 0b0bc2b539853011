#include "match/fetch_ahead.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace ridgekit {
namespace {

alignas(64) char memory[1024];

// The lines that hold a range: those it starts in and ends in and every one
// between, however the range sits on them.
TEST(FetchAhead, QueuesEveryLineARangeTouchesAndNoMore) {
  struct Case {
    std::size_t offset, bytes, lines;
  } cases[] = {{0, 0, 0},  {0, 1, 1},    {0, 64, 1},   {0, 65, 2},   {63, 1, 1},
               {63, 2, 2}, {10, 118, 2}, {10, 119, 3}, {64, 256, 4}, {1, 1000, 16}};
  for (const Case& c : cases) {
    FetchAhead ahead;
    ahead.Queue(memory + c.offset, c.bytes, nullptr, 0);
    EXPECT_EQ(ahead.LinesQueued(), c.lines) << c.offset << " + " << c.bytes;
    ahead.Queue(nullptr, 0, memory + c.offset, c.bytes);
    EXPECT_EQ(ahead.LinesQueued(), c.lines) << "second range " << c.offset << " + " << c.bytes;
  }
}

TEST(FetchAhead, FetchTakesAtMostWhatIsAskedAndQueued) {
  FetchAhead ahead;
  ahead.Queue(memory, 3 * 64, memory + 512, 2 * 64);
  ahead.Fetch(2);  // within the first range
  EXPECT_EQ(ahead.LinesQueued(), 3u);
  ahead.Fetch(2);  // across both
  EXPECT_EQ(ahead.LinesQueued(), 1u);
  ahead.Fetch(10);
  EXPECT_EQ(ahead.LinesQueued(), 0u);
  ahead.Fetch(1);
  EXPECT_EQ(ahead.LinesQueued(), 0u);

  // A new queue takes the place of what is left, which is asked for first.
  ahead.Queue(memory, 5 * 64, nullptr, 0);
  ahead.Fetch(1);
  ahead.Queue(memory + 64, 64, nullptr, 0);
  EXPECT_EQ(ahead.LinesQueued(), 1u);
  ahead.FetchAll();
  EXPECT_EQ(ahead.LinesQueued(), 0u);
}

}  // namespace
}  // namespace ridgekit
