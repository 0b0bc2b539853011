#include "extract/core_search.h"

#include <cstring>

#include "extract/extraction_context.h"

namespace ridgekit {

namespace {

// Channel cells are 0; the search passes nothing else.
constexpr std::uint8_t kOpen = 0;
constexpr std::uint8_t kWall = 2;
constexpr int kMaxColumns = 127;  // runs are kept in signed bytes

using Run = CoreSearchLists::Run;
using HistoryRun = CoreSearchLists::HistoryRun;

// false once the list would hold more than 100.
bool RecordCandidate(CoreSearchLists& l, int column, int row) {
  if (l.candidateCount == kMaxCoreCandidates) return false;
  l.candidates[l.candidateCount++] = {static_cast<std::int16_t>(column),
                                  static_cast<std::int16_t>(row)};
  return true;
}

// The runs that the open cells under one parent run start in the row below.
// Returns false when the row has reached 13 runs and was given up.
bool ExtendRun(CoreSearchLists& l, const Run& parent, const std::uint8_t* below, int columns, bool* open) {
  bool used[kMaxColumns + 1] = {};
  bool anyOpen = false;
  for (int c = parent.start; c <= parent.end; ++c) {
    if (below[c] != kOpen) continue;
    anyOpen = true;
    if (used[c]) continue;
    int start = c;
    while (start > 1 && below[start - 1] == kOpen) --start;
    int end = c;
    while (end + 1 < columns - 1 && below[end + 1] == kOpen) ++end;
    for (int i = start; i <= end; ++i) used[i] = true;
    // A run that reaches column 1 counts as reaching the edge.
    if (start == 1) start = 0;
    l.newRuns[l.newRunCount++] = {static_cast<std::int8_t>(start), static_cast<std::int8_t>(end),
                              static_cast<std::int8_t>((start + end) / 2)};
    if (l.newRunCount > kMaxRowRuns) {
      l.newRunCount = 0;
      *open = true;
      return false;
    }
  }
  *open = anyOpen;
  return true;
}

// Follows the channels downwards; false when the candidates overflow.
bool TrackChannels(CoreSearchLists& l, const std::uint8_t* field, int columns, int bottom) {
  l.currentRuns[0] = {1, static_cast<std::int8_t>(columns - 2),
                      static_cast<std::int8_t>(columns / 2)};
  l.currentRunCount = 1;
  for (int r = 0; r <= bottom - 4 && l.currentRunCount > 0; ++r) {
    const std::uint8_t* below = field + (r + 1) * columns;
    l.newRunCount = 0;
    for (int i = 0; i < l.currentRunCount; ++i) {
      const Run& parent = l.currentRuns[i];
      bool open = false;
      const bool kept = ExtendRun(l, parent, below, columns, &open);
      // A closed channel, or one that splits into too many, ends here.
      if ((!open || !kept) && !RecordCandidate(l, parent.middle, r)) return false;
    }
    for (int i = 0; i < l.newRunCount; ++i) {
      l.currentRuns[i] = l.newRuns[i];
      l.runHistory[l.historyCount++] = {l.newRuns[i], static_cast<std::int8_t>(r + 1)};
    }
    l.currentRunCount = l.newRunCount;
  }
  for (int i = 0; i < l.currentRunCount; ++i) {
    if (!RecordCandidate(l, l.currentRuns[i].middle, bottom - 3)) return false;
  }
  return true;
}

// A run whose neighbour cells show the channel turning aside does not stand
// for the channel in its row. A run starting at column 0 has as left
// neighbour the border cell that ends the row above.
bool RunIsSkipped(const std::uint8_t* field, int columns, const HistoryRun& h) {
  const std::uint8_t left = field[h.row * columns + h.run.start - 1];
  const std::uint8_t right = field[h.row * columns + h.run.end + 1];
  return (right == 1 && (left == 2 || left == 3)) || (left == 3 && (right == 1 || right == 2));
}

// Every channel still open at the bottom adds the middles of its narrowest
// rows, from the first row up to its own. false when the candidates overflow.
bool TraceBack(CoreSearchLists& l, const std::uint8_t* field, int columns, int bottom) {
  int middle[kCoreFieldRows];
  int width[kCoreFieldRows];
  const int tracked = l.candidateCount;
  for (int i = 0; i < tracked; ++i) {
    const int y0 = l.candidates[i].row;
    if (y0 < bottom - 3) continue;
    int narrowest = kMaxColumns + 1;
    for (int y = 2; y <= y0; ++y) {
      width[y] = 0;
      for (int h = 0; h < l.historyCount; ++h) {
        const HistoryRun& run = l.runHistory[h];
        if (run.row != y || RunIsSkipped(field, columns, run)) continue;
        middle[y] = run.run.middle;
        width[y] = run.run.end - run.run.start + 1;
        if (width[y] < narrowest) narrowest = width[y];
        break;
      }
    }
    for (int y = 2; y <= y0; ++y) {
      if (width[y] == narrowest && !RecordCandidate(l, middle[y], y)) return false;
    }
  }
  return true;
}

}  // namespace

ResultCode CoreSearch(const std::uint8_t* field, const FieldBox& box, int columns, int rows,
                      CoreCell* core) {
  return CoreSearch(ProcessExtraction.coreSearch, field, box, columns, rows, core);
}

ResultCode CoreSearch(CoreSearchLists& l, const std::uint8_t* field, const FieldBox& box,
                      int columns, int rows, CoreCell* core) {
  *core = {0, 0};
  l.candidateCount = 0;
  l.historyCount = 0;
  l.currentRunCount = 0;
  if (columns < 4 || columns > kMaxColumns || rows < 4 || rows > kCoreFieldRows || box.bottom < 0 ||
      box.bottom >= rows) {
    return kTooManyCoreCandidates;
  }
  if (!TrackChannels(l, field, columns, box.bottom)) return kTooManyCoreCandidates;
  if (!TraceBack(l, field, columns, box.bottom)) return kTooManyCoreCandidates;

  const int middleRow = (box.top + box.bottom) / 2;
  const int middleColumn = (box.left + box.right) / 2;
  int best = -1;
  int nearest = 2 * columns * columns;
  for (int i = 0; i < l.candidateCount; ++i) {
    const int dy = l.candidates[i].row - middleRow;
    const int dx = l.candidates[i].column - middleColumn;
    const int d = dy * dy + dx * dx;
    if (d < nearest) {
      nearest = d;
      best = i;
    }
  }
  if (best < 0) return kNoCoreCandidate;
  const CoreCandidate& chosen = l.candidates[best];
  if (chosen.column < 1 || chosen.column > columns - 1 || chosen.row < 1 || chosen.row > rows - 2) {
    return kCoreOnFieldEdge;
  }
  *core = {chosen.column, chosen.row + 1};
  return kOk;
}

const CoreCandidate* CoreSearchCandidates(int* count) {
  *count = ProcessExtraction.coreSearch.candidateCount;
  return ProcessExtraction.coreSearch.candidates;
}

void PrepareCoreField(std::uint8_t* field, int columns, int rows) {
  MarkFieldBorder(field, columns, rows);

  // Caps: the cell before a stretch of channel, and the one after it, join it;
  // so does a 1-3 pair, the two halves of a cap over a channel.
  for (int r = 1; r <= rows - 2; ++r) {
    std::uint8_t* row = field + r * columns;
    for (int c = 1; c < columns - 3;) {
      if (row[c] == kOpen || row[c] == kNoDirection) {
        ++c;
      } else if (row[c + 1] == kOpen) {
        int e = c + 1;
        while (e + 1 < columns && row[e + 1] == kOpen) ++e;
        row[c] = kOpen;
        if (e + 1 < columns - 1) row[e + 1] = kOpen;
        c = e + 2;
      } else if (row[c] == 1 && row[c + 1] == 3) {
        row[c] = kOpen;
        row[c + 1] = kOpen;
        c += 2;
      } else {
        ++c;
      }
    }
  }

  // Margins: the background outside the finger, and the first cell of the
  // finger on either side, become wall.
  for (int r = 1; r <= rows - 2; ++r) {
    std::uint8_t* row = field + r * columns;
    for (int c = 1; c <= columns - 2; ++c) {
      const bool last = row[c] != kNoDirection;
      row[c] = kWall;
      if (last) break;
    }
    for (int c = columns - 2; c >= 1; --c) {
      const bool last = row[c] != kNoDirection;
      row[c] = kWall;
      if (last) break;
    }
    for (int c = 1; c <= columns - 2; ++c) {
      if (row[c] == kNoDirection) row[c] = kWall;
    }
  }

  // Clearing the top: everything above the fourth channel cell is opened, or,
  // with fewer than four, everything down to the second row that has one.
  int found = 0;
  int clearRow = -1;
  int rowsWithChannel = 0;
  int secondChannelRow = -1;
  for (int r = 1; r <= rows - 2 && clearRow < 0; ++r) {
    bool rowHasChannel = false;
    for (int c = 1; c <= columns - 2; ++c) {
      if (field[r * columns + c] != kOpen) continue;
      rowHasChannel = true;
      if (++found == 4) {
        clearRow = r;
        break;
      }
    }
    if (rowHasChannel && ++rowsWithChannel == 2) secondChannelRow = r;
  }
  if (clearRow < 0) clearRow = secondChannelRow;
  if (clearRow >= 0)
    std::memset(field, kOpen, static_cast<std::size_t>(clearRow * columns + columns - 1));
}

}  // namespace ridgekit
