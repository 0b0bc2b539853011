// An in-memory gallery of prepared templates, each under a caller's 64-bit
// key, searched on a pool of threads: the code gallery's order, keys,
// locking and three searches (first, best, top K), over the template
// comparison. A finding is accepted when its score (on the false match
// scale) reaches the caller's threshold; findings rank by similarity, then
// in gallery order.
//
// Order and threads as KeyedEntries keeps them (engine/keyed_entries.h),
// as for the code gallery: every member may be called from any thread;
// searches run at the same time as one another; Add, AddMany and Remove
// wait for the running searches and go before the searches that start
// while they wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "compare/match_minutiae.h"
#include "compare/template_comparison.h"
#include "engine/gallery.h"
#include "engine/keyed_entries.h"
#include "engine/worker_pool.h"
#include "result_code.h"

namespace ridgekit {

// One entry's comparison with the probe.
struct TemplateCandidate {
  std::uint64_t key;
  std::uint32_t position;  // place in gallery order, 0 first
  float similarity;        // the comparison's, 0..1: the ranking value
  float score;             // on the false match scale
  bool accepted;           // score >= the search's threshold
};

// Higher similarity first; equal similarities in gallery order.
bool TemplateRanksBefore(const TemplateCandidate& a, const TemplateCandidate& b);

// The finding of a comparison as a search keeps it.
TemplateCandidate TemplateFound(std::uint64_t key, std::size_t position, float similarity,
                                float threshold);

class TemplateGallery {
 public:
  // threads: searching threads, the caller's included; 0 = one per core.
  explicit TemplateGallery(unsigned threads = 0);

  // Stores a prepared template under key (a copy; an entry of that key is
  // replaced in place). Returns 0, or -3 out of memory (unchanged).
  ResultCode Add(std::uint64_t key, const compare::PreparedTemplate& prepared);
  // The same as Add of each input prepared, one after another, but
  // prepared on the gallery's pool before the writer lock is taken. An
  // input without resolution is stored as a template that matches nothing
  // (unusable[i], when given, says so). Returns 0, or -3 (unchanged).
  ResultCode AddMany(std::size_t count, const std::uint64_t* keys,
                     const compare::MatchInput* inputs, bool* unusable = nullptr);
  bool Remove(std::uint64_t key);
  std::size_t Size() const;
  unsigned threads() const { return pool_.threads(); }
  // Bytes held for the entries (templates, order and key index).
  std::size_t MemoryBytes() const;

  // Searches with a prepared probe. first: the first accepted entry in
  // gallery order; best: the accepted entry ranking first; top: the k
  // ranking first, accepted or not. Returns 0 (first/best: found one; top:
  // found holds min(k, Size())), -1 no accepted entry (first and best), -3
  // out of memory.
  ResultCode Identify(const compare::PreparedTemplate& probe, float threshold, SearchMode mode,
                      std::size_t k, std::vector<TemplateCandidate>* found);

 private:
  using Entries = std::vector<KeyedEntries<compare::PreparedTemplate>::Entry>;
  // Identify's search of the entries, under the reader lock.
  ResultCode SearchEntries(const Entries& entries, const compare::PreparedTemplate& probe,
                           float threshold, SearchMode mode, std::size_t k,
                           std::vector<TemplateCandidate>* found);

  KeyedEntries<compare::PreparedTemplate> entries_;
  WorkerPool pool_;
};

// A search of count templates read one at a time, without a gallery:
// inputOf(i, input) gives the i-th. Exactly what Identify gives for a
// gallery to which they were added in order, input i under key i. Runs on
// the calling thread; each template is prepared, compared and dropped.
ResultCode IdentifyTemplateInputs(
    const compare::PreparedTemplate& probe, std::size_t count,
    const std::function<void(std::size_t, compare::MatchInput&)>& inputOf, float threshold,
    SearchMode mode, std::size_t k, std::vector<TemplateCandidate>* found);

}  // namespace ridgekit
