// An in-memory gallery of enrolled codes, each under a caller's 64-bit key,
// searched on a pool of threads.
//
// Entries. Three layouts, each giving exactly the results of FP_CodeMatch:
// - CompactGallery keeps each code compact (CompactCode: its plain form,
//   about 270 bytes), and each comparison builds what it reads of it;
// - PreparedGallery keeps each code prepared (PreparedCode: its tables too,
//   some 15 KB), and compares about 1.4 times as fast at every size;
// - Gallery, the one the exports use, chooses by size: its entries are
//   prepared as well while it holds at most kPreparedEntries of them (their
//   tables at most about 64 MB, for a speed that such a size's memory buys
//   cheaply), and compact alone from the moment it holds more, which it
//   keeps when it shrinks again (it never prepares the entries it holds).
//
// Order and threads as KeyedEntries keeps them (engine/keyed_entries.h):
// entries in the order their keys were first added, a code added under a
// key already present replacing that entry's code in place; every member
// may be called from any thread at any time, searches at the same time as
// one another, Add, AddMany and Remove waiting for the running searches
// and going before those that start while they wait.
#pragma once

#include <atomic>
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

// The most entries a Gallery keeps prepared.
constexpr std::size_t kPreparedEntries = 4096;

// A stored code as Gallery keeps it: compact, and prepared too while its
// gallery is small.
class SizedCode {
 public:
  // Keeps a scrambled enrolled code (null or damaged: as CompactCode) compact
  // and, when prepare is set, prepared too. false: out of memory.
  bool Prepare(const std::uint8_t* code, bool prepare);
  // Frees the prepared form (the code is compared compact from now on).
  void Unprepare() { prepared_.reset(); }

  ResultCode status() const { return compact_.status(); }
  const CompactCode& compact() const { return compact_; }
  // Null when compared compact.
  const PreparedCode* prepared() const { return prepared_.get(); }
  std::size_t MemoryBytes() const {
    return sizeof(SizedCode) + (prepared_ ? prepared_->MemoryBytes() : 0);
  }

 private:
  CompactCode compact_;
  std::unique_ptr<PreparedCode> prepared_;
};

// Entry is SizedCode, CompactCode or PreparedCode (instantiated for those).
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

  // Whether codes about to be added, count of them, are prepared in full
  // (SizedCode: while the gallery stays small), and what follows their
  // storing (SizedCode: past kPreparedEntries, every entry goes compact).
  bool PreparesInFull(std::size_t count) const;
  void Stored(bool inFull);

  KeyedEntries<Entry> entries_;
  WorkerPool pool_;
  std::atomic<bool> compact_{false};  // SizedCode: past kPreparedEntries once
};

using Gallery = CodeGallery<SizedCode>;
using CompactGallery = CodeGallery<CompactCode>;
using PreparedGallery = CodeGallery<PreparedCode>;
extern template class CodeGallery<SizedCode>;
extern template class CodeGallery<CompactCode>;
extern template class CodeGallery<PreparedCode>;

// The alignment context of the calling thread, made at its first use (null
// when memory runs out); freed when the thread ends.
AlignContext* ThreadAlignContext();

}  // namespace ridgekit
