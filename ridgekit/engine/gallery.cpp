#include "engine/gallery.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

#include "engine/search_steps.h"
#include "match/code_match.h"

namespace ridgekit {

namespace {

// Parts of a search: enough for the threads to balance (the threads finish
// within about a part of each other: with 32 parts a thread, a thirtieth of
// a search), large enough that taking a part costs nothing beside its
// comparisons and that the first entry of a part, which nothing has
// fetched ahead, is a small share of it.
constexpr std::size_t kMinPart = 32;
constexpr std::size_t kPartsPerThread = 32;

// Parts of a batch's preparation: a code takes some microseconds to prepare,
// so a part of 16 costs far more than taking it, and 8 parts a thread
// balance the threads well enough.
constexpr std::size_t kMinPreparePart = 16;
constexpr std::size_t kPreparePartsPerThread = 8;

// What a gallery does with an entry of each layout: prepare it from a
// scrambled code (false: out of memory), compare the probe with it, and ask
// for it ahead of its comparison.
bool PrepareEntry(PreparedCode* entry, const std::uint8_t* code, bool) {
  return entry->Prepare(code, CodeKind::kEnrolled) == kOk;
}
bool PrepareEntry(CompactCode* entry, const std::uint8_t* code, bool) {
  entry->Prepare(code);
  return true;
}
bool PrepareEntry(SizedCode* entry, const std::uint8_t* code, bool inFull) {
  return entry->Prepare(code, inFull);
}
ResultCode CompareEntry(AlignContext* context, const PreparedCode& probe,
                        const PreparedCode& entry, std::int32_t level, std::int32_t* score) {
  return ComparePrepared(context, probe, entry, level, score);
}
ResultCode CompareEntry(AlignContext* context, const PreparedCode& probe,
                        const CompactCode& entry, std::int32_t level, std::int32_t* score) {
  return ComparePreparedWithCompact(context, probe, entry, level, score);
}
void FetchEntry(AlignContext* context, const PreparedCode& probe, const PreparedCode& entry) {
  entry.QueueFetch(probe.minutiaCount(), &context->fetchAhead);
}
void FetchEntry(AlignContext*, const PreparedCode&, const CompactCode& entry) {
  entry.Prefetch();
}
ResultCode CompareEntry(AlignContext* context, const PreparedCode& probe, const SizedCode& entry,
                        std::int32_t level, std::int32_t* score) {
  return entry.prepared() ? ComparePrepared(context, probe, *entry.prepared(), level, score)
                          : ComparePreparedWithCompact(context, probe, entry.compact(), level, score);
}
void FetchEntry(AlignContext* context, const PreparedCode& probe, const SizedCode& entry) {
  if (entry.prepared())
    FetchEntry(context, probe, *entry.prepared());
  else
    FetchEntry(context, probe, entry.compact());
}

}  // namespace

bool RanksBefore(const Candidate& a, const Candidate& b) {
  if (a.scaleScore != b.scaleScore) return a.scaleScore > b.scaleScore;
  return a.position < b.position;
}

AlignContext* ThreadAlignContext() {
  thread_local std::unique_ptr<AlignContext> context;
  if (!context) context.reset(new (std::nothrow) AlignContext());
  return context.get();
}

bool SizedCode::Prepare(const std::uint8_t* code, bool prepare) {
  compact_.Prepare(code);
  prepared_.reset();
  if (!prepare || compact_.status() != kOk) return true;
  std::unique_ptr<PreparedCode> prepared(new (std::nothrow) PreparedCode());
  if (!prepared || prepared->Prepare(code, CodeKind::kEnrolled) != kOk) return false;
  prepared_ = std::move(prepared);
  return true;
}

template <class Entry>
CodeGallery<Entry>::CodeGallery(unsigned threads) : pool_(threads) {}

template <class Entry>
bool CodeGallery<Entry>::PreparesInFull(std::size_t count) const {
  if constexpr (std::is_same_v<Entry, SizedCode>) {
    return !compact_.load() && count <= kPreparedEntries &&
           entries_.Size() <= kPreparedEntries - count;
  }
  return true;
}

template <class Entry>
void CodeGallery<Entry>::Stored(bool inFull) {
  if constexpr (std::is_same_v<Entry, SizedCode>) {
    // The addition that takes the gallery past the limit makes every entry
    // compact, and so does one that prepared its codes while another passed
    // the limit (a compact gallery's other additions have nothing to do).
    if (!inFull && compact_.load()) return;
    if (entries_.ChangeAllWhenMoreThan(kPreparedEntries, [](SizedCode& code) { code.Unprepare(); }))
      compact_.store(true);
  }
}

template <class Entry>
ResultCode CodeGallery<Entry>::Add(std::uint64_t key, const std::uint8_t* enrolledCode,
                                   bool* damaged) {
  Entry code;
  const bool inFull = PreparesInFull(1);
  if (!PrepareEntry(&code, enrolledCode, inFull)) return kOutOfMemory;
  if (damaged) *damaged = code.status() != kOk;
  if (!entries_.StoreMany(1, &key, &code)) return kOutOfMemory;
  Stored(inFull);
  return kOk;
}

template <class Entry>
ResultCode CodeGallery<Entry>::AddMany(std::size_t count, const std::uint64_t* keys,
                                       const std::uint8_t* const* enrolledCodes, bool* damaged) {
  if (count == 0) return kOk;
  std::vector<Entry> prepared;
  try {
    prepared.resize(count);
  } catch (...) {
    return kOutOfMemory;
  }
  const std::size_t wanted = pool_.threads() * kPreparePartsPerThread;
  const std::size_t partSize = std::max(kMinPreparePart, (count + wanted - 1) / wanted);
  const std::size_t parts = (count + partSize - 1) / partSize;
  std::atomic<bool> outOfMemory{false};
  const bool inFull = PreparesInFull(count);
  auto prepare = [&](std::size_t part) {
    const std::size_t end = std::min(count, (part + 1) * partSize);
    for (std::size_t i = part * partSize; i < end; ++i) {
      if (outOfMemory.load(std::memory_order_relaxed)) return;
      if (!PrepareEntry(&prepared[i], enrolledCodes[i], inFull)) {
        outOfMemory.store(true);
        return;
      }
    }
  };
  if (!pool_.Run(parts, prepare) || outOfMemory.load()) return kOutOfMemory;
  if (damaged)
    for (std::size_t i = 0; i < count; ++i) damaged[i] = prepared[i].status() != kOk;
  // The codes replaced are freed inside the lock, as by Add; the emptied
  // prepared ones after it.
  if (!entries_.StoreMany(count, keys, prepared.data())) return kOutOfMemory;
  Stored(inFull);
  return kOk;
}

template <class Entry>
bool CodeGallery<Entry>::Remove(std::uint64_t key) {
  return entries_.Remove(key);
}

template <class Entry>
std::size_t CodeGallery<Entry>::Size() const {
  return entries_.Size();
}

template <class Entry>
std::size_t CodeGallery<Entry>::MemoryBytes() const {
  return entries_.MemoryBytes([](const Entry& code) { return code.MemoryBytes(); });
}

template <class Entry>
ResultCode CodeGallery<Entry>::Identify(const PreparedCode& probe, std::int32_t level, SearchMode mode,
                             std::size_t k, std::vector<Candidate>* found) {
  found->clear();
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  if (MatchThreshold(matchLevel, probe.plain()) == kBadMatchLevel) return kBadMatchLevel;
  if (mode == SearchMode::kTop && k == 0) return kOk;

  return entries_.Reading([&](const std::vector<typename KeyedEntries<Entry>::Entry>& entries) {
    return SearchEntries(entries, probe, level, mode, k, found);
  });
}

template <class Entry>
ResultCode CodeGallery<Entry>::SearchEntries(
    const std::vector<typename KeyedEntries<Entry>::Entry>& entries, const PreparedCode& probe,
    std::int32_t level, SearchMode mode, std::size_t k, std::vector<Candidate>* found) {
  const std::size_t n = entries.size();
  if (n == 0) return mode == SearchMode::kTop ? kOk : kNoMatch;
  const std::size_t wanted = pool_.threads() * kPartsPerThread;
  const std::size_t partSize = std::max(kMinPart, (n + wanted - 1) / wanted);
  const std::size_t parts = (n + partSize - 1) / partSize;

  // Each part keeps its own findings; they are merged once all have run.
  std::vector<std::vector<Candidate>> partFound;
  try {
    partFound.resize(parts);
  } catch (...) {
    return kOutOfMemory;
  }
  std::atomic<std::size_t> firstAccepted{n};  // first mode: the earliest match so far
  std::atomic<bool> outOfMemory{false};

  auto search = [&](std::size_t part) {
    const std::size_t begin = part * partSize;
    const std::size_t end = std::min(n, begin + partSize);
    AlignContext* context = ThreadAlignContext();
    if (!context) {
      outOfMemory.store(true);
      return;
    }
    // The next entry is queued before each comparison, which asks for it as
    // its support pass goes; what that did not reach is asked for when the
    // entry after it is queued.
    const auto compare = [&](std::size_t i, std::int32_t* score) {
      return CompareEntry(context, probe, entries[i].payload, level, score);
    };
    const auto keyOf = [&entries](std::size_t i) { return entries[i].key; };
    const auto prefetch = [&](std::size_t i) {
      FetchEntry(context, probe, entries[i].payload);
    };
    try {
      SearchRange(begin, end, mode, k, compare, keyOf, prefetch, &firstAccepted, &partFound[part]);
    } catch (...) {
      outOfMemory.store(true);
    }
  };
  if (!pool_.Run(parts, search) || outOfMemory.load()) return kOutOfMemory;
  return MergeFindings(partFound, mode, k, n, firstAccepted.load(), found);
}

template class CodeGallery<SizedCode>;
template class CodeGallery<CompactCode>;
template class CodeGallery<PreparedCode>;

}  // namespace ridgekit
