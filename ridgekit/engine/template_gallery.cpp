/*
 * Stores prepared templates by key and finds those most similar to a probe. Adding many and
 * searching both cut the work into parts for the pool: each part writes only to its own slots, and
 * a shared flag reports lack of memory, since exceptions are caught inside the part. A search then
 * merges the parts' findings under one ranking, so the answer does not depend on the number of
 * threads. The search without a gallery takes the same steps as a single part on the calling
 * thread.
 */
#include "engine/template_gallery.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "compare/score_scale.h"
#include "engine/search_steps.h"

namespace ridgekit {

namespace {

using compare::PreparedTemplate;

// A comparison takes some microseconds: parts as the code gallery's.
constexpr std::size_t kMinPart = 32;
constexpr std::size_t kPartsPerThread = 32;
// Preparing a template takes about a tenth of a millisecond.
constexpr std::size_t kMinPreparePart = 4;
constexpr std::size_t kPreparePartsPerThread = 8;

}  // namespace

// Positions differ within a search, so no two findings tie and the sorted order is fully
// determined.
bool TemplateRanksBefore(const TemplateCandidate& a, const TemplateCandidate& b) {
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  return a.position < b.position;
}

// Acceptance goes by the score, ranking by the similarity; a score equal to the threshold is
// accepted.
TemplateCandidate TemplateFound(std::uint64_t key, std::size_t position, float similarity,
                                float threshold) {
  TemplateCandidate c;
  c.key = key;
  c.position = static_cast<std::uint32_t>(position);
  c.similarity = similarity;
  c.score = compare::FalseMatchScore(similarity);
  c.accepted = c.score >= threshold;
  return c;
}

TemplateGallery::TemplateGallery(unsigned threads) : pool_(threads) {}

ResultCode TemplateGallery::Add(std::uint64_t key, const PreparedTemplate& prepared) {
  try {
    // Copied before the entries are touched, so running out of memory here leaves the gallery
    // unchanged.
    PreparedTemplate copy = prepared;
    return entries_.StoreMany(1, &key, &copy) ? kOk : kOutOfMemory;
  } catch (...) {
    return kOutOfMemory;
  }
}

ResultCode TemplateGallery::AddMany(std::size_t count, const std::uint64_t* keys,
                                    const compare::MatchInput* inputs, bool* unusable) {
  if (count == 0) return kOk;
  std::vector<PreparedTemplate> prepared;
  std::unique_ptr<bool[]> refused;
  try {
    prepared.resize(count);
    // A plain array, because the parts write neighbouring flags at the same time;
    // std::vector<bool> packs them into shared words, which would be a data race.
    refused.reset(new bool[count]());
  } catch (...) {
    return kOutOfMemory;
  }
  // Both divisions round up. With 4 threads, 10 inputs would give parts of 1, raised to 4: three
  // parts of 4, 4 and 2.
  const std::size_t wanted = pool_.threads() * kPreparePartsPerThread;
  const std::size_t partSize = std::max(kMinPreparePart, (count + wanted - 1) / wanted);
  const std::size_t parts = (count + partSize - 1) / partSize;
  std::atomic<bool> outOfMemory{false};
  auto prepare = [&](std::size_t part) {
    const std::size_t end = std::min(count, (part + 1) * partSize);
    for (std::size_t i = part * partSize; i < end; ++i) {
      if (outOfMemory.load(std::memory_order_relaxed)) return;
      try {
        refused[i] = prepared[i].Prepare(inputs[i]) != kOk;
      } catch (...) {
        outOfMemory.store(true);
        return;
      }
    }
  };
  // Nothing has been stored yet, so a failure in any part leaves the gallery as it was.
  if (!pool_.Run(parts, prepare) || outOfMemory.load()) return kOutOfMemory;
  if (unusable) std::copy(refused.get(), refused.get() + count, unusable);
  return entries_.StoreMany(count, keys, prepared.data()) ? kOk : kOutOfMemory;
}

bool TemplateGallery::Remove(std::uint64_t key) { return entries_.Remove(key); }

std::size_t TemplateGallery::Size() const { return entries_.Size(); }

std::size_t TemplateGallery::MemoryBytes() const {
  return entries_.MemoryBytes(
      [](const PreparedTemplate& prepared) { return prepared.MemoryBytes(); });
}

ResultCode TemplateGallery::Identify(const PreparedTemplate& probe, float threshold,
                                     SearchMode mode, std::size_t k,
                                     std::vector<TemplateCandidate>* found) {
  found->clear();
  // SearchPlaces must not see k = 0 in a top search: it would look at the front of an empty heap.
  if (mode == SearchMode::kTop && k == 0) return kOk;
  return entries_.Reading([&](const Entries& entries) {
    return SearchEntries(entries, probe, threshold, mode, k, found);
  });
}

ResultCode TemplateGallery::SearchEntries(const Entries& entries, const PreparedTemplate& probe,
                                          float threshold, SearchMode mode, std::size_t k,
                                          std::vector<TemplateCandidate>* found) {
  const std::size_t n = entries.size();
  if (n == 0) return mode == SearchMode::kTop ? kOk : kNoMatch;
  // With 4 threads and 10000 entries, 128 parts are wanted: the size becomes 79, which makes 127
  // parts, the last holding 46.
  const std::size_t wanted = pool_.threads() * kPartsPerThread;
  const std::size_t partSize = std::max(kMinPart, (n + wanted - 1) / wanted);
  const std::size_t parts = (n + partSize - 1) / partSize;
  std::vector<std::vector<TemplateCandidate>> partFound;
  try {
    partFound.resize(parts);
  } catch (...) {
    return kOutOfMemory;
  }
  // n stands for no match yet; parts lower it, and those lying behind it stop early.
  std::atomic<std::size_t> firstAccepted{n};
  std::atomic<bool> outOfMemory{false};
  auto search = [&](std::size_t part) {
    const std::size_t begin = part * partSize;
    const std::size_t end = std::min(n, begin + partSize);
    // Fetched inside the part, as each pool thread needs its own work space.
    compare::ComparisonWork* work = compare::ThreadComparisonWork();
    if (!work) {
      outOfMemory.store(true);
      return;
    }
    const auto compareAt = [&](std::size_t i) {
      const float similarity =
          compare::CompareTemplates(compare::DefaultTables(), probe, entries[i].payload, *work);
      return TemplateFound(entries[i].key, i, similarity, threshold);
    };
    const auto prefetch = [](std::size_t) {};
    try {
      SearchPlaces(begin, end, mode, k, compareAt, prefetch, TemplateRanksBefore, &firstAccepted,
                   &partFound[part]);
    } catch (...) {
      outOfMemory.store(true);
    }
  };
  if (!pool_.Run(parts, search) || outOfMemory.load()) return kOutOfMemory;
  // In a first search several parts may have a match, say at 40 and 900; only the one at
  // firstAccepted, 40, is kept.
  return MergeFindingsOf(partFound, mode, k, n, firstAccepted.load(), TemplateRanksBefore, found);
}

ResultCode IdentifyTemplateInputs(
    const PreparedTemplate& probe, std::size_t count,
    const std::function<void(std::size_t, compare::MatchInput&)>& inputOf, float threshold,
    SearchMode mode, std::size_t k, std::vector<TemplateCandidate>* found) {
  found->clear();
  if (mode == SearchMode::kTop && k == 0) return kOk;
  if (count == 0) return mode == SearchMode::kTop ? kOk : kNoMatch;
  compare::ComparisonWork* work = compare::ThreadComparisonWork();
  if (!work) return kOutOfMemory;
  std::vector<std::vector<TemplateCandidate>> findings;
  std::atomic<std::size_t> firstAccepted{count};
  try {
    // Both are reused from one template to the next, so inputOf has to set the input on every
    // call.
    PreparedTemplate other;
    compare::MatchInput input;
    const auto compareAt = [&](std::size_t i) {
      inputOf(i, input);
      other.Prepare(input);
      const float similarity =
          compare::CompareTemplates(compare::DefaultTables(), probe, other, *work);
      return TemplateFound(i, i, similarity, threshold);
    };
    const auto prefetch = [](std::size_t) {};
    findings.resize(1);
    SearchPlaces(std::size_t{0}, count, mode, k, compareAt, prefetch, TemplateRanksBefore,
                 &firstAccepted, &findings[0]);
  } catch (...) {
    return kOutOfMemory;
  }
  return MergeFindingsOf(findings, mode, k, count, firstAccepted.load(), TemplateRanksBefore,
                         found);
}

}  // namespace ridgekit
