// A search of the records of a desk database or a server record store with prepared probes, on the
// library's identification engine, as fast as the rows can be read.
//
// One gallery of a whole database would hold every record prepared at once
// (about 17 KB a record: 17 GB for a million) and be filled on one thread,
// because its order is the order of adding. The records are therefore read
// in chunks of consecutive rows; each chunk becomes a small one-thread
// gallery on a worker of its own, searched with every probe and dropped.
// The chunks' answers are merged in row order with the engine's own ranking,
// so every answer is the one a single gallery of all the records, in the
// order of the rows, would give: `first` is the record a sequential scan
// stops at, `best` and `top` rank by score with the earlier row first on
// equal scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/record_source.h"

namespace ridgekit::tool {

enum class IdentifyMode { kFirst, kBest, kTop };

// One record's comparison with a probe.
struct RecordHit {
  std::uint64_t ordinal = 0;  // the record's place among the rows read, 0 first
  std::int64_t key = 0;       // the record's key in its source (RecordSource::Details)
  std::int32_t result = 0;    // what FP_CodeMatch returns for the pair (0 accepted)
  std::int32_t reported = 0;  // what FP_CodeMatch writes to its score
};

struct RecordSearch {
  IdentifyMode mode = IdentifyMode::kFirst;
  int level = 1;
  int top = 1;      // kTop: how many records to rank
  int threads = 0;  // workers comparing; 0 means one per core
};

struct RecordSearchOutcome {
  std::size_t rowsRead = 0;    // rows stepped (first: reading stops once every probe has matched)
  std::size_t codedRows = 0;   // those with a 256-byte code
  int engineResult = 0;        // 0, or FP_ERR_MATCH_LEVEL, FP_ERR_NO_MEMORY
  std::string readError;       // empty unless reading the records failed
  // Per probe, in the order given: first and best, the record found (none
  // when nothing was accepted); top, the ranking (at most search.top).
  std::vector<std::vector<RecordHit>> hits;
  // Per probe: for first, the rows up to and including the record found (all
  // rows read when none was); otherwise all rows read.
  std::vector<std::size_t> scanned;
};

// Reads the source's rows in its order; a row whose code is not 256 bytes
// long takes its place in the row order but is never compared. probes are
// prepared probe handles (FP_PrepareProbe).
RecordSearchOutcome SearchRecords(RecordSource& rows, const std::vector<std::int32_t>& probes,
                                  const RecordSearch& search);

// The engine's mode constant (FP_IDENTIFY_FIRST, _BEST, _TOP) of a mode.
int EngineMode(IdentifyMode mode);

// The score on the 0..100000 scale by which the engine ranks a comparison.
int RankingScore(const RecordHit& hit);

}  // namespace ridgekit::tool
