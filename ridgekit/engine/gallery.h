// An in-memory gallery of enrolled codes, each under a caller's 64-bit key,
// searched on a pool of threads.
//
// Entries. Gallery keeps each code compact (CompactCode: its plain form,
// about 270 bytes), and each comparison builds what it reads of it.
// PreparedGallery keeps each code prepared (PreparedCode: its tables too,
// some 15 KB) and compares a little faster while the whole gallery stays in
// the cache; beyond that both are held by the memory, and the compact one
// holds 50 times as many codes in the same memory. Both give exactly the
// results of FP_CodeMatch.
//
// Order and threads as KeyedEntries keeps them (engine/keyed_entries.h):
// entries in the order their keys were first added, a code added under a
// key already present replacing that entry's code in place; every member
// may be called from any thread at any time, searches at the same time as
// one another, Add, AddMany and Remove waiting for the running searches
// and going before those that start while they wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/keyed_entries.h"
#include "engine/prepared_code.h"
#include "engine/worker_pool.h"
#include "result_code.h"

namespace ridgekit {

enum class SearchMode : std::int32_t { kFirst = 0, kBest = 1, kTop = 2 };

// One entry's comparison with the probe.
struct Candidate {
  std::uint64_t key;
  std::uint32_t position;  // place in gallery order, 0 first
  ResultCode result;       // what FP_CodeMatch returns for this pair
  std::int32_t score;      // what FP_CodeMatch writes to *score
  std::int32_t scaleScore; // the score on the 0..100000 scale (score before the
                           // match transform): the ranking value
  bool accepted;           // result == 0
};

// Ranking of top K: higher scaleScore first; equal scaleScores in gallery
// order. best uses the same order among accepted entries.
bool RanksBefore(const Candidate& a, const Candidate& b);

// Entry is CompactCode or PreparedCode (instantiated for those two).
template <class Entry>
class CodeGallery {
 public:
  // threads: searching threads, the caller's included; 0 = one per core.
  explicit CodeGallery(unsigned threads = 0);

  // Prepares and stores a scrambled enrolled code (null or damaged codes are
  // stored too: like a damaged record in a scan, they never match; damaged,
  // if not null, says whether it was). Returns 0, or -3 out of memory (the
  // gallery is unchanged).
  ResultCode Add(std::uint64_t key, const std::uint8_t* enrolledCode, bool* damaged = nullptr);
  // The same as Add(keys[i], enrolledCodes[i], damaged + i) for i = 0 ..
  // count - 1, one after another, leaves the gallery (the same order and keys,
  // a key given twice or already present replaced in place), but the codes
  // are prepared on the gallery's pool, the calling thread included, before
  // the writer lock is taken: searches go on meanwhile and wait only for the
  // storing. enrolledCodes[i] may be null (stored damaged, as by Add);
  // damaged, if not null, receives count flags. Returns 0, or -3 out of
  // memory (the gallery is unchanged).
  ResultCode AddMany(std::size_t count, const std::uint64_t* keys,
                     const std::uint8_t* const* enrolledCodes, bool* damaged = nullptr);
  // false when no entry has key.
  bool Remove(std::uint64_t key);
  std::size_t Size() const;
  unsigned threads() const { return pool_.threads(); }
  // Bytes held for the entries (codes, tables, order and key index).
  std::size_t MemoryBytes() const;

  // Searches at level (low 16 bits count, as FP_CodeMatch). first: the
  // first accepted entry in gallery order; best: the accepted entry ranking
  // first; top: the k entries ranking first, accepted or not. Results are
  // written to found (cleared first). Returns 0 (first/best: found one; top:
  // found holds min(k, Size()) candidates), -1 no accepted entry (first and
  // best), -23 the probe is damaged or no primary code, -24 the level is
  // outside the table, -3 out of memory.
  ResultCode Identify(const PreparedCode& probe, std::int32_t level, SearchMode mode,
                      std::size_t k, std::vector<Candidate>* found);

 private:
  // Identify's search of the entries, under the reader lock.
  ResultCode SearchEntries(const std::vector<typename KeyedEntries<Entry>::Entry>& entries,
                           const PreparedCode& probe, std::int32_t level, SearchMode mode,
                           std::size_t k, std::vector<Candidate>* found);

  KeyedEntries<Entry> entries_;
  WorkerPool pool_;
};

using Gallery = CodeGallery<CompactCode>;
using PreparedGallery = CodeGallery<PreparedCode>;
extern template class CodeGallery<CompactCode>;
extern template class CodeGallery<PreparedCode>;

// The alignment context of the calling thread, made at its first use (null
// when memory runs out); freed when the thread ends.
AlignContext* ThreadAlignContext();

}  // namespace ridgekit
