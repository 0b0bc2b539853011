#include "store/record_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Rows a gallery holds: 1,024 prepared records take about 17 MB, so that all
// workers together stay within a few hundred MB, and a chunk is searched in
// a few milliseconds, so that the workers finish together.
constexpr std::size_t kChunkRows = 1024;

struct Chunk {
  std::size_t index = 0;
  std::vector<std::uint64_t> ordinals;  // of the rows with a code, in row order
  std::vector<std::int64_t> keys;
  std::vector<std::uint8_t> codes;  // 256 bytes a row with a code
};

// Chunks on their way from the reading thread to the workers. The reader
// waits while enough are pending, so memory does not grow with the table.
class ChunkQueue {
 public:
  explicit ChunkQueue(std::size_t limit) : limit_(limit) {}

  void Push(std::unique_ptr<Chunk> chunk) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return pending_.size() < limit_; });
    pending_.push_back(std::move(chunk));
    ready_.notify_one();
  }

  // The next chunk, or none once the queue is closed and empty.
  std::unique_ptr<Chunk> Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !pending_.empty(); });
    if (pending_.empty()) return nullptr;
    std::unique_ptr<Chunk> chunk = std::move(pending_.front());
    pending_.pop_front();
    room_.notify_one();
    return chunk;
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::unique_ptr<Chunk>> pending_;
  std::size_t limit_;
  bool closed_ = false;
};

constexpr std::size_t kNoChunk = std::numeric_limits<std::size_t>::max();

// What the workers share: the request, each chunk's answers and, for first,
// the earliest chunk known to hold a match for each probe (the chunks after
// it need not be searched with that probe).
struct SearchState {
  const std::vector<std::int32_t>& probes;
  const RecordSearch& search;
  std::vector<std::atomic<std::size_t>> earliestMatch;
  std::atomic<int> failure{0};
  std::mutex answersMutex;
  std::vector<std::vector<std::vector<RecordHit>>> answers;  // [chunk][probe]

  SearchState(const std::vector<std::int32_t>& p, const RecordSearch& s)
      : probes(p), search(s), earliestMatch(p.size()) {
    for (auto& e : earliestMatch) e = kNoChunk;
  }

  bool Wanted(std::size_t probe, std::size_t chunk) const {
    return search.mode != IdentifyMode::kFirst || earliestMatch[probe].load() > chunk;
  }

  // For first: every probe has a match in a chunk before chunk.
  bool AllSettledBefore(std::size_t chunk) const {
    if (search.mode != IdentifyMode::kFirst || probes.empty()) return false;
    return std::all_of(earliestMatch.begin(), earliestMatch.end(),
                       [chunk](const std::atomic<std::size_t>& e) { return e.load() < chunk; });
  }

  void NoteMatch(std::size_t probe, std::size_t chunk) {
    std::size_t seen = earliestMatch[probe].load();
    while (chunk < seen && !earliestMatch[probe].compare_exchange_weak(seen, chunk)) {
    }
  }

  void Fail(int result) {
    int none = 0;
    failure.compare_exchange_strong(none, result);
  }
};

// A chunk's gallery (0 when none), destroyed on every way out.
struct ChunkGallery {
  std::int32_t handle;
  ~ChunkGallery() {
    if (handle) FP_DestroyGallery(handle);
  }
};

void SearchChunk(SearchState& state, const Chunk& chunk) {
  std::vector<std::vector<RecordHit>> answers(state.probes.size());
  std::size_t wanted = 0;
  for (std::size_t p = 0; p < state.probes.size(); ++p) wanted += state.Wanted(p, chunk.index);
  if (wanted > 0 && !chunk.ordinals.empty()) {
    // Codes compared once each are searched where they lie; for several
    // probes a gallery prepares each code once for all of them.
    ChunkGallery gallery{wanted > 1 ? FP_CreateGallery(1) : 0};
    if (wanted > 1 && !gallery.handle) return state.Fail(FP_ERR_NO_MEMORY);
    for (std::size_t i = 0; gallery.handle && i < chunk.ordinals.size(); ++i)
      if (FP_GalleryAdd(gallery.handle, i, &chunk.codes[256 * i]) == FP_ERR_NO_MEMORY)
        return state.Fail(FP_ERR_NO_MEMORY);
    const int capacity = state.search.mode == IdentifyMode::kTop ? state.search.top : 1;
    std::vector<FP_Candidate> found(static_cast<std::size_t>(capacity));
    for (std::size_t p = 0; p < state.probes.size(); ++p) {
      if (!state.Wanted(p, chunk.index)) continue;
      std::int32_t count = 0;
      const int result =
          gallery.handle
              ? FP_Identify(gallery.handle, state.probes[p], state.search.level,
                            EngineMode(state.search.mode), found.data(), capacity, &count)
              : FP_IdentifyCodes(state.probes[p], chunk.codes.data(),
                                 static_cast<std::int32_t>(chunk.ordinals.size()),
                                 state.search.level, EngineMode(state.search.mode), found.data(),
                                 capacity, &count);
      if (result != 0 && result != FP_NO_MATCH) return state.Fail(result);
      for (std::int32_t k = 0; k < count; ++k) {
        const FP_Candidate& c = found[static_cast<std::size_t>(k)];
        const auto at = static_cast<std::size_t>(c.position);
        answers[p].push_back({chunk.ordinals[at], chunk.keys[at], c.result, c.score});
      }
      if (state.search.mode == IdentifyMode::kFirst && count > 0) state.NoteMatch(p, chunk.index);
    }
  }
  std::lock_guard lock(state.answersMutex);
  state.answers[chunk.index] = std::move(answers);
}

bool RanksBefore(const RecordHit& a, const RecordHit& b) {
  const int scoreA = RankingScore(a), scoreB = RankingScore(b);
  return scoreA != scoreB ? scoreA > scoreB : a.ordinal < b.ordinal;
}

// The chunks' answers for one probe as one gallery of all rows gives them.
std::vector<RecordHit> Merge(const SearchState& state, std::size_t probe) {
  std::vector<RecordHit> all;
  for (const auto& chunk : state.answers) {
    if (chunk.empty()) continue;
    const std::vector<RecordHit>& hits = chunk[probe];
    if (state.search.mode == IdentifyMode::kFirst && !hits.empty()) return hits;
    all.insert(all.end(), hits.begin(), hits.end());
  }
  std::sort(all.begin(), all.end(), RanksBefore);
  const std::size_t keep = state.search.mode == IdentifyMode::kTop
                               ? static_cast<std::size_t>(state.search.top)
                               : 1;
  if (all.size() > keep) all.resize(keep);
  return all;
}

// The workers of one search. Whatever way the search is left, the queue is
// closed before the workers are joined: a worker waiting for a chunk that
// will never come would keep the join waiting for ever.
class SearchWorkers {
 public:
  SearchWorkers(SearchState& state, ChunkQueue& queue, unsigned wanted) : queue_(queue) {
    try {
      pool_.reserve(wanted);
      for (unsigned w = 0; w < wanted; ++w)
        pool_.emplace_back([&state, &queue] { Work(state, queue); });
    } catch (...) {
      // A thread that cannot start (no memory or no thread left to the
      // process): the search runs on the workers that did start.
    }
  }
  // Runs before pool_'s threads are joined.
  ~SearchWorkers() { queue_.Close(); }

  // No worker started: the reading thread searches each chunk itself.
  bool none() const { return pool_.empty(); }

  static void Work(SearchState& state, ChunkQueue& queue) {
    while (std::unique_ptr<Chunk> chunk = queue.Pop()) Search(state, *chunk);
  }

  static void Search(SearchState& state, const Chunk& chunk) {
    if (state.failure.load()) return;
    try {
      SearchChunk(state, chunk);
    } catch (...) {  // memory for the answers ran out
      state.Fail(FP_ERR_NO_MEMORY);
    }
  }

 private:
  ChunkQueue& queue_;
  std::vector<std::jthread> pool_;
};

}  // namespace

int EngineMode(IdentifyMode mode) {
  switch (mode) {
    case IdentifyMode::kFirst:
      return FP_IDENTIFY_FIRST;
    case IdentifyMode::kBest:
      return FP_IDENTIFY_BEST;
    default:
      return FP_IDENTIFY_TOP;
  }
}

int RankingScore(const RecordHit& hit) {
  // A match reports (score + 100) x 10; the ranking wants the score itself.
  return hit.result == 0 ? hit.reported / 10 - 100 : hit.reported;
}

RecordSearchOutcome SearchRecords(RecordSource& rows, const std::vector<std::int32_t>& probes,
                                  const RecordSearch& search) {
  SearchState state(probes, search);
  const unsigned workers = search.threads > 0 ? static_cast<unsigned>(search.threads)
                                              : std::max(1u, std::thread::hardware_concurrency());
  ChunkQueue queue(2 * workers);
  RecordSearchOutcome outcome;
  {
    SearchWorkers pool(state, queue, workers);

    // The reading thread: one row at a time, the code copied straight out of
    // the source's buffer into the chunk.
    std::size_t chunks = 0;
    auto chunk = std::make_unique<Chunk>();
    const auto send = [&] {
      chunk->index = chunks++;
      {
        std::lock_guard lock(state.answersMutex);
        state.answers.resize(chunks);
      }
      if (pool.none())
        SearchWorkers::Search(state, *chunk);
      else
        queue.Push(std::move(chunk));
      chunk = std::make_unique<Chunk>();
    };
    bool stop = false;
    ScanRow row;
    try {
      while (!stop && rows.Next(row)) {
        if (row.codeSize == 256) {
          chunk->ordinals.push_back(outcome.rowsRead);
          chunk->keys.push_back(row.key);
          chunk->codes.insert(chunk->codes.end(), row.code, row.code + 256);
          ++outcome.codedRows;
        }
        if (++outcome.rowsRead % kChunkRows != 0) continue;
        send();
        // Rows after a failure, or after every probe's match, change nothing.
        stop = state.failure.load() != 0 || state.AllSettledBefore(chunks);
      }
      if (outcome.rowsRead % kChunkRows != 0) send();
      if (!stop) outcome.readError = rows.error();
    } catch (...) {  // memory for the chunks ran out
      state.Fail(FP_ERR_NO_MEMORY);
    }
  }
  outcome.engineResult = state.failure.load();
  for (std::size_t p = 0; p < probes.size(); ++p) {
    outcome.hits.push_back(Merge(state, p));
    const bool found = search.mode == IdentifyMode::kFirst && !outcome.hits.back().empty();
    outcome.scanned.push_back(found ? outcome.hits.back()[0].ordinal + 1 : outcome.rowsRead);
  }
  return outcome;
}

}  // namespace ridgekit::tool
