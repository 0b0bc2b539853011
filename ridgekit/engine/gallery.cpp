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
    const auto compare = [&](std::size_t i, std::int32_t* score) {
      return ComparePrepared(context, probe, entries_[i].code, level, score);
    };
    const auto keyOf = [this](std::size_t i) { return entries_[i].key; };
    const auto prefetch = [&](std::size_t i) { entries_[i].code.Prefetch(probe.minutiaCount()); };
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
