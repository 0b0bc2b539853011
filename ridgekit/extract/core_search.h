// The core search of stage 1: channels of horizontal-ridge blocks are followed
// downwards from the top of the finger until they close; the closing point
// nearest the middle of the finger is the core.
#pragma once

#include <cstdint>

#include "extract/block_field.h"
#include "result_code.h"

namespace ridgekit {

constexpr ResultCode kTooManyCoreCandidates = -1041;
constexpr ResultCode kNoCoreCandidate = -2041;
constexpr ResultCode kCoreOnFieldEdge = -2042;

// The four-direction field of stage 1's 192x336 window.
constexpr int kCoreFieldColumns = 24;
constexpr int kCoreFieldRows = 42;

constexpr int kMaxRowRuns = 12;
constexpr int kMaxCoreCandidates = 100;

struct CoreCell {
  int column;
  int row;
};

struct CoreCandidate {
  std::int16_t column;
  std::int16_t row;
};

// The working lists of one core search, rebuilt by every call: the runs of
// the current row and of the row below, every run created, and the candidates.
struct CoreSearchLists {
  struct Run {
    std::int8_t start;
    std::int8_t end;
    std::int8_t middle;
  };
  struct HistoryRun {
    Run run;
    std::int8_t row;
  };
  Run currentRuns[kMaxRowRuns];
  int currentRunCount;
  Run newRuns[kMaxRowRuns + 1];  // one more than a row may keep: the run that overflows it
  int newRunCount;
  HistoryRun runHistory[kMaxRowRuns * kCoreFieldRows];  // every field row keeps at most 12
  int historyCount;
  CoreCandidate candidates[kMaxCoreCandidates];
  int candidateCount;
};

// Turns a field of four-direction codes (255 background) into the search
// field: channels are 0, everything that stops them is 1, 2 or 3. Closes the
// short caps above a channel, walls off the background at the margins and
// opens the rows above the fourth 0 found.
void PrepareCoreField(std::uint8_t* field, int columns, int rows);

// Tracks the channels from row 0 down to box.bottom - 3, traces back the ones
// still open there, and picks the candidate nearest the middle of the box.
// 0 with the core cell, or -1041 (more than 100 candidates, or a field this
// search cannot hold: more than 42 rows, fewer than 4 or more than 127
// columns, a bottom outside the field), -2041 (none near enough), -2042 (the
// nearest lies in the outer ring); on failure the core cell is (0, 0).
ResultCode CoreSearch(const std::uint8_t* field, const FieldBox& box, int columns, int rows,
                      CoreCell* core);

// The same search with its lists in lists (the other form uses the
// process-wide lists of FP_GetPrimaryCode's extraction context).
ResultCode CoreSearch(CoreSearchLists& lists, const std::uint8_t* field, const FieldBox& box,
                      int columns, int rows, CoreCell* core);

// The candidates of the last search in the process-wide lists, in the order
// they were recorded.
const CoreCandidate* CoreSearchCandidates(int* count);

}  // namespace ridgekit
