#include "engine/gallery.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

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

Gallery::Gallery(unsigned threads) : pool_(threads) {}

ResultCode Gallery::Add(std::uint64_t key, const std::uint8_t* enrolledCode, bool* damaged) {
  PreparedCode code;
  if (code.Prepare(enrolledCode, CodeKind::kEnrolled) != kOk) return kOutOfMemory;
  if (damaged) *damaged = code.status() != kOk;
  std::lock_guard turn(turnstile_);
  std::unique_lock lock(mutex_);
  try {
    if (const auto found = index_.find(key); found != index_.end()) {
      entries_[found->second].code = std::move(code);
      return kOk;
    }
    entries_.push_back({key, std::move(code)});
  } catch (...) {
    return kOutOfMemory;
  }
  try {
    index_.emplace(key, entries_.size() - 1);
  } catch (...) {
    entries_.pop_back();
    return kOutOfMemory;
  }
  return kOk;
}

ResultCode Gallery::AddMany(std::size_t count, const std::uint64_t* keys,
                            const std::uint8_t* const* enrolledCodes, bool* damaged) {
  if (count == 0) return kOk;
  std::vector<PreparedCode> prepared;
  try {
    prepared.resize(count);
  } catch (...) {
    return kOutOfMemory;
  }
  const std::size_t wanted = pool_.threads() * kPreparePartsPerThread;
  const std::size_t partSize = std::max(kMinPreparePart, (count + wanted - 1) / wanted);
  const std::size_t parts = (count + partSize - 1) / partSize;
  std::atomic<bool> outOfMemory{false};
  auto prepare = [&](std::size_t part) {
    const std::size_t end = std::min(count, (part + 1) * partSize);
    for (std::size_t i = part * partSize; i < end; ++i) {
      if (outOfMemory.load(std::memory_order_relaxed)) return;
      if (prepared[i].Prepare(enrolledCodes[i], CodeKind::kEnrolled) != kOk) {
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
  return StoreMany(count, keys, prepared.data()) ? kOk : kOutOfMemory;
}

bool Gallery::StoreMany(std::size_t count, const std::uint64_t* keys, PreparedCode* prepared) {
  std::lock_guard turn(turnstile_);
  std::unique_lock lock(mutex_);
  const std::size_t before = entries_.size();
  // First everything that may fail: each key not yet held gets its place in
  // the key index, in the order of its first appearance, and entries_ room
  // for the new entries. On failure the keys put in are taken out again.
  std::size_t fresh = 0;
  std::size_t listed = 0;  // keys[0 .. listed) have been looked up or put in
  try {
    // Room in the index at once for a batch at least as large as the
    // gallery (the index grows by itself for smaller ones: reserving a
    // little more for each of many small batches would rehash it each time).
    if (count >= index_.size()) index_.reserve(index_.size() + count);
    for (; listed < count; ++listed)
      if (index_.try_emplace(keys[listed], before + fresh).second) ++fresh;
    // Grown as push_back grows it, so that many small batches cost no more
    // than the same adds.
    if (before + fresh > entries_.capacity())
      entries_.reserve(std::max(before + fresh, 2 * entries_.capacity()));
  } catch (...) {
    for (std::size_t i = 0; i < listed; ++i) {
      const auto found = index_.find(keys[i]);
      if (found != index_.end() && found->second >= before) index_.erase(found);
    }
    return false;
  }
  // Then what cannot fail: a key seen for the first time takes the next
  // place at the end (its place is entries_.size() by construction); any
  // other replaces the code in its place, as Add does.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t place = index_.find(keys[i])->second;
    if (place < entries_.size()) {
      entries_[place].code = std::move(prepared[i]);
    } else {
      entries_.push_back({keys[i], std::move(prepared[i])});
    }
  }
  return true;
}

bool Gallery::Remove(std::uint64_t key) {
  std::lock_guard turn(turnstile_);
  std::unique_lock lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return false;
  const std::size_t place = found->second;
  index_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(place));
  for (std::size_t i = place; i < entries_.size(); ++i) index_[entries_[i].key] = i;
  return true;
}

std::size_t Gallery::Size() const {
  { std::lock_guard turn(turnstile_); }
  std::shared_lock lock(mutex_);
  return entries_.size();
}

std::size_t Gallery::MemoryBytes() const {
  { std::lock_guard turn(turnstile_); }
  std::shared_lock lock(mutex_);
  std::size_t bytes = entries_.capacity() * sizeof(Entry) - entries_.size() * sizeof(PreparedCode);
  for (const Entry& entry : entries_) bytes += entry.code.MemoryBytes();
  // The key index: a node a key (key, place, hash, next) and a bucket pointer.
  bytes += index_.size() * (sizeof(std::uint64_t) * 2 + sizeof(std::size_t) + sizeof(void*)) +
           index_.bucket_count() * sizeof(void*);
  return bytes;
}

ResultCode Gallery::Identify(const PreparedCode& probe, std::int32_t level, SearchMode mode,
                             std::size_t k, std::vector<Candidate>* found) {
  found->clear();
  if (probe.status() != kOk || probe.kind() != CodeKind::kPrimary) return kBadPrimaryCode;
  const std::int16_t matchLevel = static_cast<std::int16_t>(static_cast<std::uint16_t>(level));
  if (MatchThreshold(matchLevel, probe.plain()) == kBadMatchLevel) return kBadMatchLevel;
  if (mode == SearchMode::kTop && k == 0) return kOk;

  { std::lock_guard turn(turnstile_); }
  std::shared_lock lock(mutex_);
  const std::size_t n = entries_.size();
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
      return ComparePrepared(context, probe, entries_[i].code, level, score);
    };
    const auto keyOf = [this](std::size_t i) { return entries_[i].key; };
    const auto prefetch = [&](std::size_t i) {
      entries_[i].code.QueueFetch(probe.minutiaCount(), &context->fetchAhead);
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

}  // namespace ridgekit
