#include "extract/core_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace ridgekit {
namespace {

constexpr int kColumns = kCoreFieldColumns;
constexpr int kRows = kCoreFieldRows;

// A 24x42 search field of walls (2) with channels (0) cut into it.
class SearchField {
 public:
  SearchField() : cells_(kColumns * kRows, 2) {}
  // Opens columns first..last of rows top..bottom.
  SearchField& Open(int first, int last, int top, int bottom) {
    for (int r = top; r <= bottom; ++r) {
      for (int c = first; c <= last; ++c) cells_[r * kColumns + c] = 0;
    }
    return *this;
  }
  SearchField& Set(int column, int row, std::uint8_t value) {
    cells_[row * kColumns + column] = value;
    return *this;
  }
  const std::uint8_t* data() const { return cells_.data(); }

 private:
  std::vector<std::uint8_t> cells_;
};

std::vector<std::pair<int, int>> Candidates() {
  int count = 0;
  const CoreCandidate* list = CoreSearchCandidates(&count);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < count; ++i) pairs.emplace_back(list[i].column, list[i].row);
  return pairs;
}

TEST(CoreSearch, AChannelOpenToTheBottomIsTracedBackToItsNarrowestRows) {
  // Four columns wide from the top down, two columns wide in rows 15 and 16.
  SearchField field;
  field.Open(10, 13, 0, 41).Set(10, 15, 2).Set(13, 15, 2).Set(10, 16, 2).Set(13, 16, 2);
  CoreCell core{};
  ASSERT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, kColumns, kRows, &core), 0);
  // Still open at row bottom - 3 = 27: a candidate there, then the two rows
  // of the narrowest width.
  EXPECT_EQ(Candidates(), (std::vector<std::pair<int, int>>{{11, 27}, {11, 15}, {11, 16}}));
  // Nearest the middle (11, 16) of the box: (11, 16), one row further down.
  EXPECT_EQ(core.column, 11);
  EXPECT_EQ(core.row, 17);
}

TEST(CoreSearch, AClosingChannelGivesItsLastRow) {
  SearchField field;
  field.Open(10, 13, 0, 20);
  CoreCell core{};
  ASSERT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, kColumns, kRows, &core), 0);
  EXPECT_EQ(Candidates(), (std::vector<std::pair<int, int>>{{11, 20}}));
  EXPECT_EQ(core.column, 11);
  EXPECT_EQ(core.row, 21);
}

TEST(CoreSearch, TraceBackPassesOverRunsThatTurnAside) {
  // Channel A (column 3) has 3 on its left and 1 on its right in every row, so
  // the trace takes channel B (columns 10 and 11) although A is narrower.
  SearchField field;
  field.Open(3, 3, 1, 41).Open(10, 11, 1, 41);
  for (int r = 1; r < kRows; ++r) field.Set(2, r, 3).Set(4, r, 1);
  CoreCell core{};
  ASSERT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, kColumns, kRows, &core), 0);
  const std::vector<std::pair<int, int>> candidates = Candidates();
  ASSERT_EQ(candidates.size(), 2u + 2u * 26u);
  EXPECT_EQ(candidates[0], std::make_pair(3, 27));
  EXPECT_EQ(candidates[1], std::make_pair(10, 27));
  for (std::size_t i = 2; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].first, 10) << i;
    EXPECT_EQ(candidates[i].second, static_cast<int>(2 + (i - 2) % 26)) << i;
  }
  EXPECT_EQ(core.column, 10);
  EXPECT_EQ(core.row, 17);
}

TEST(CoreSearch, MoreThanAHundredCandidatesFail) {
  // Every channel open at the bottom adds its 26 rows 2..27: three channels
  // give 3 + 78 candidates, five give 5 + 130.
  for (const auto& [channels, expected] : {std::pair{3, 0}, std::pair{5, -1041}}) {
    SearchField field;
    for (int i = 0; i < channels; ++i) field.Open(2 + 4 * i, 2 + 4 * i, 1, 41);
    CoreCell core{5, 5};
    EXPECT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, kColumns, kRows, &core), expected)
        << channels << " channels";
    if (expected != 0) {
      EXPECT_EQ(core.column, 0);
      EXPECT_EQ(core.row, 0);
    }
  }
}

TEST(CoreSearch, ARowOfThirteenRunsIsGivenUpForItsParent) {
  SearchField field;
  for (int c = 1; c <= 21; c += 2) field.Open(c, c, 1, 1);  // 11 channels
  field.Open(1, 22, 2, 2);                                  // they all join
  field.Open(1, 1, 3, 3).Open(3, 3, 3, 3);                  // each parent splits in two
  CoreCell core{};
  ASSERT_EQ(CoreSearch(field.data(), FieldBox{10, 0, 12, 30}, kColumns, kRows, &core), 0);
  // In row 3 the seventh parent (0, 22) brings the runs to 13: they are
  // dropped and it ends as a candidate; the last four parents give 8 runs,
  // which all close in row 4.
  EXPECT_EQ(Candidates(),
            (std::vector<std::pair<int, int>>{
                {11, 2}, {0, 3}, {3, 3}, {0, 3}, {3, 3}, {0, 3}, {3, 3}, {0, 3}, {3, 3}}));
  EXPECT_EQ(core.column, 11);
  EXPECT_EQ(core.row, 3);
}

TEST(CoreSearch, FailsWhenTheNearestCandidateIsTooFarOrOnTheEdge) {
  CoreCell core{};
  // The channel closes in row 1, 39 rows above the middle of the box.
  SearchField far;
  far.Open(2, 2, 1, 1);
  EXPECT_EQ(CoreSearch(far.data(), FieldBox{0, 40, 0, 41}, kColumns, kRows, &core), -2041);
  // Nothing is open below row 0: the first run closes at once, in row 0.
  SearchField closed;
  EXPECT_EQ(CoreSearch(closed.data(), FieldBox{10, 0, 14, 6}, kColumns, kRows, &core), -2042);
  EXPECT_EQ(Candidates(), (std::vector<std::pair<int, int>>{{12, 0}}));
  EXPECT_EQ(core.column, 0);
  EXPECT_EQ(core.row, 0);
}

TEST(CoreSearch, RefusesAFieldItCannotHold) {
  SearchField field;
  CoreCell core{};
  EXPECT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 42}, kColumns, kRows, &core), -1041);
  EXPECT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, kColumns, 43, &core), -1041);
  EXPECT_EQ(CoreSearch(field.data(), FieldBox{2, 2, 21, 30}, 3, kRows, &core), -1041);
}

std::vector<std::uint8_t> Prepared(std::vector<std::uint8_t> cells, int columns, int rows) {
  PrepareCoreField(cells.data(), columns, rows);
  return cells;
}

constexpr std::uint8_t B = 255;

TEST(PrepareCoreField, ClosesCapsWallsTheMarginsAndOpensTheTop) {
  // clang-format off
  const std::vector<std::uint8_t> field = {
      9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
      9, 1, 0, 0, 3, 1, 3, 1, 1, 9,
      9, B, B, 1, 3, 1, 0, 0, 1, 9,
      9, B, 2, 0, 0, 0, 1, 1, B, 9,
      9, 1, 1, 1, 1, 1, 1, 1, 1, 9,
      9, 1, 1, 1, 1, 1, 1, 1, 1, 9,
      9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // Row 1: the 1 before the zeros and the 3 after them open, then the 1-3 pair.
  // Row 2: the 1-3 pair, then the 1 before the zeros and the 1 after them.
  // Row 3: the 2 before the zeros and the 1 after them. Then the margins wall
  // off the background and the first finger cell on each side, and the fourth
  // channel cell (row 1) opens everything above it.
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 2,
      2, 2, 2, 2, 0, 0, 0, 0, 2, 2,
      2, 2, 2, 0, 0, 0, 0, 2, 2, 2,
      2, 2, 1, 1, 1, 1, 1, 1, 2, 2,
      2, 2, 1, 1, 1, 1, 1, 1, 2, 2,
      2, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // clang-format on
  EXPECT_EQ(Prepared(field, 10, 7), expected);
}

TEST(PrepareCoreField, WithFewerThanFourChannelCellsOpensDownToTheSecondRowWithOne) {
  // clang-format off
  std::vector<std::uint8_t> field = {
      9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
      9, 1, 1, 1, 1, 1, 1, 1, 1, 9,
      9, 1, 1, B, 0, B, 1, 1, 1, 9,
      9, 1, 1, 1, 1, 1, 1, 1, 1, 9,
      9, 1, 1, 1, 1, B, 0, B, 1, 9,
      9, 1, 1, 1, 1, 1, 1, 1, 1, 9,
      9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // clang-format on
  std::vector<std::uint8_t> twoRows = Prepared(field, 10, 7);
  for (int i = 0; i <= 4 * 10 + 8; ++i) EXPECT_EQ(twoRows[i], 0) << i;
  EXPECT_EQ(twoRows[4 * 10 + 9], 2);
  EXPECT_EQ(twoRows[5 * 10 + 1], 2);
  EXPECT_EQ(twoRows[5 * 10 + 2], 1);

  field[4 * 10 + 6] = 1;  // one row with a channel cell: nothing opens
  std::vector<std::uint8_t> oneRow = Prepared(field, 10, 7);
  EXPECT_EQ(oneRow[1 * 10 + 0], 2);
  EXPECT_EQ(oneRow[1 * 10 + 1], 2);
  EXPECT_EQ(oneRow[2 * 10 + 3], 2) << "background left in the finger becomes wall";
  EXPECT_EQ(oneRow[2 * 10 + 4], 0);
}

}  // namespace
}  // namespace ridgekit
