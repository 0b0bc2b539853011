#include "engine/gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "engine/engine_test_codes.h"
#include "match/code_match.h"

namespace ridgekit {
namespace {

using testing::CodeBlock;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kProbeStride = 3;  // sanitizers are ten times slower and more
#else
constexpr std::size_t kProbeStride = 1;
#endif

struct Stored {
  std::uint64_t key;
  CodeBlock code;
  bool missing = false;  // added without a code (null)
};

// What a scan over the stored codes in order with FP_CodeMatch gives.
std::vector<Candidate> ScanAll(const CodeBlock& probe, const std::vector<Stored>& stored,
                               std::int32_t level) {
  std::vector<Candidate> all;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::int32_t score;
    const ResultCode result = CodeMatch(
        probe.data(), stored[i].missing ? nullptr : stored[i].code.data(), level, &score);
    Candidate c{};
    c.key = stored[i].key;
    c.position = static_cast<std::uint32_t>(i);
    c.result = result;
    c.score = score;
    c.accepted = result == 0;
    c.scaleScore = c.accepted ? score / 10 - 100 : score;
    all.push_back(c);
  }
  return all;
}

void ExpectSame(const std::vector<Candidate>& got, const std::vector<Candidate>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].key, want[k].key) << what << " #" << k;
    EXPECT_EQ(got[k].position, want[k].position) << what << " #" << k;
    EXPECT_EQ(got[k].result, want[k].result) << what << " #" << k;
    EXPECT_EQ(got[k].score, want[k].score) << what << " #" << k;
    EXPECT_EQ(got[k].accepted, want[k].accepted) << what << " #" << k;
  }
}

// All three modes against a brute-force loop over FP_CodeMatch.
template <class GalleryType>
void CheckModes(GalleryType& gallery, const std::vector<Stored>& stored, const CodeBlock& probeCode,
                std::int32_t level, const std::string& what) {
  PreparedCode probe;
  ASSERT_EQ(probe.Prepare(probeCode.data(), CodeKind::kPrimary), kOk);
  const std::vector<Candidate> all = ScanAll(probeCode, stored, level);
  std::vector<Candidate> found;
  const ResultCode firstResult = gallery.Identify(probe, level, SearchMode::kFirst, 1, &found);

  if (probe.status() != kOk) {
    EXPECT_EQ(firstResult, kBadPrimaryCode) << what;
    return;
  }
  if (!all.empty() && all[0].result == kBadMatchLevel) {
    EXPECT_EQ(firstResult, kBadMatchLevel) << what;
    return;
  }
  std::vector<Candidate> first, best, ranked = all;
  for (const Candidate& c : all)
    if (c.accepted) {
      first.push_back(c);
      break;
    }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
    return a.scaleScore > b.scaleScore;  // ties stay in gallery order
  });
  for (const Candidate& c : ranked)
    if (c.accepted) {
      best.push_back(c);
      break;
    }
  EXPECT_EQ(firstResult, first.empty() ? kNoMatch : kOk) << what;
  ExpectSame(found, first, what + " first");
  EXPECT_EQ(gallery.Identify(probe, level, SearchMode::kBest, 1, &found),
            best.empty() ? kNoMatch : kOk)
      << what;
  ExpectSame(found, best, what + " best");
  for (std::size_t k : {std::size_t{1}, std::size_t{5}, all.size() + 3}) {
    EXPECT_EQ(gallery.Identify(probe, level, SearchMode::kTop, k, &found), kOk) << what;
    std::vector<Candidate> top(ranked.begin(), ranked.begin() + std::min(k, ranked.size()));
    ExpectSame(found, top, what + " top " + std::to_string(k));
  }
}

std::vector<Stored> StoredCodes() {
  std::vector<Stored> stored;
  const std::vector<CodeBlock> codes = testing::TestEnrolledCodes();
  // Keys that say nothing about the order; the order is not the files' order.
  for (std::size_t k = 0; k < codes.size(); ++k)
    stored.push_back({0x9E3779B97F4A7C15ull * (k + 1), codes[(k * 37) % codes.size()]});
  return stored;
}

// Both layouts: entries kept compact (Gallery) and prepared (PreparedGallery).
template <class GalleryType>
void CheckModesOverTheTestCodes() {
  const std::vector<Stored> stored = StoredCodes();
  const std::vector<CodeBlock> probes = testing::TestPrimaryCodes();
  for (unsigned threads : {1u, 4u}) {
    GalleryType gallery(threads);
    for (const Stored& s : stored) ASSERT_EQ(gallery.Add(s.key, s.code.data()), kOk);
    ASSERT_EQ(gallery.Size(), stored.size());
    for (std::int32_t level : {1, 8, 0, 30, 40, 9})
      for (std::size_t p = threads == 1 ? 0 : 1; p < probes.size(); p += kProbeStride * (threads == 1 ? 2 : 5))
        CheckModes(gallery, stored, probes[p], level,
                   "threads " + std::to_string(threads) + " level " + std::to_string(level) +
                       " probe " + std::to_string(p));
  }
}

TEST(Gallery, ModesAgreeWithAScanOverCodeMatch) { CheckModesOverTheTestCodes<Gallery>(); }

TEST(PreparedGallery, ModesAgreeWithAScanOverCodeMatch) {
  CheckModesOverTheTestCodes<PreparedGallery>();
}

TEST(CompactGallery, ModesAgreeWithAScanOverCodeMatch) {
  CheckModesOverTheTestCodes<CompactGallery>();
}

// A gallery that grows past the entries it keeps prepared: by single adds
// up to the limit and a batch beyond it, or by one batch past it; either
// way its entries go compact, and its searches still give the scan's
// results, before and after the change and after removals.
TEST(Gallery, GrowingPastThePreparedEntriesKeepsEveryResult) {
  const std::vector<Stored> base = StoredCodes();
  const std::vector<CodeBlock> probes = testing::TestPrimaryCodes();
  std::vector<Stored> stored;
  for (std::size_t k = 0; k < kPreparedEntries + 40; ++k)
    stored.push_back({k * 7 + 3, base[k % base.size()].code});
  for (bool oneBatch : {false, true}) {
    Gallery gallery(3);
    const std::string how = oneBatch ? "one batch" : "adds, then a batch";
    std::size_t held = 0;
    if (!oneBatch) {
      for (; held < kPreparedEntries; ++held)
        ASSERT_EQ(gallery.Add(stored[held].key, stored[held].code.data()), kOk);
      const std::vector<Stored> small(stored.begin(), stored.begin() + 200);
      Gallery few(2);
      for (const Stored& s : small) ASSERT_EQ(few.Add(s.key, s.code.data()), kOk);
      CheckModes(few, small, probes[3], 4, how + ", prepared");
      EXPECT_GT(gallery.MemoryBytes() / gallery.Size(), 4096u) << how << ": kept prepared";
    }
    std::vector<std::uint64_t> keys;
    std::vector<const std::uint8_t*> codes;
    for (std::size_t k = held; k < stored.size(); ++k) {
      keys.push_back(stored[k].key);
      codes.push_back(stored[k].code.data());
    }
    ASSERT_EQ(gallery.AddMany(keys.size(), keys.data(), codes.data()), kOk);
    ASSERT_EQ(gallery.Size(), stored.size());
    EXPECT_LT(gallery.MemoryBytes() / gallery.Size(), 2048u) << how << ": compact";
    for (std::size_t p : {std::size_t{0}, std::size_t{5}, probes.size() - 1})
      for (std::int32_t level : {1, 8})
        CheckModes(gallery, stored, probes[p], level,
                   how + " probe " + std::to_string(p) + " level " + std::to_string(level));
    // Shrunk below the limit, it stays compact.
    std::vector<Stored> kept(stored.begin() + 100, stored.end());
    for (std::size_t k = 0; k < 100; ++k) ASSERT_TRUE(gallery.Remove(stored[k].key));
    ASSERT_EQ(gallery.Add(9999991, base[1].code.data()), kOk);
    kept.push_back({9999991, base[1].code});
    EXPECT_LT(gallery.MemoryBytes() / gallery.Size(), 2048u) << how << ": still compact";
    CheckModes(gallery, kept, probes[5], 8, how + " after removals");
  }
}

TEST(Gallery, AddRemoveAndReplaceKeepGalleryOrder) {
  std::vector<Stored> stored = StoredCodes();
  Gallery gallery(3);
  for (const Stored& s : stored) ASSERT_EQ(gallery.Add(s.key, s.code.data()), kOk);
  // Remove every third entry; replace one code in place.
  for (std::size_t k = 0; k < stored.size(); k += 3) EXPECT_TRUE(gallery.Remove(stored[k].key));
  EXPECT_FALSE(gallery.Remove(stored[0].key));
  EXPECT_FALSE(gallery.Remove(12345));
  std::vector<Stored> kept;
  for (std::size_t k = 0; k < stored.size(); ++k)
    if (k % 3 != 0) kept.push_back(stored[k]);
  kept[4].code = stored[0].code;
  ASSERT_EQ(gallery.Add(kept[4].key, kept[4].code.data()), kOk);
  ASSERT_EQ(gallery.Size(), kept.size());
  const std::vector<CodeBlock> probes = testing::SamplePrimaryCodes();
  for (std::size_t p = 0; p < probes.size(); p += 5)
    CheckModes(gallery, kept, probes[p], 4, "after removal, probe " + std::to_string(p));
}

TEST(Gallery, EmptyGalleryAndBadArguments) {
  Gallery gallery(2);
  PreparedCode probe, damaged;
  ASSERT_EQ(probe.Prepare(testing::SamplePrimaryCodes()[0].data(), CodeKind::kPrimary), kOk);
  ASSERT_EQ(damaged.Prepare(nullptr, CodeKind::kPrimary), kOk);
  std::vector<Candidate> found(3);
  EXPECT_EQ(gallery.Identify(probe, 1, SearchMode::kFirst, 1, &found), kNoMatch);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(gallery.Identify(probe, 1, SearchMode::kTop, 4, &found), kOk);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(gallery.Identify(damaged, 1, SearchMode::kBest, 1, &found), kBadPrimaryCode);
  EXPECT_EQ(gallery.Identify(probe, 29, SearchMode::kBest, 1, &found), kBadMatchLevel);
}

// The entries a gallery holds after Add(key, code) for each pair in order,
// one after another: what a batch of the same pairs must leave too (a null
// code pointer adds an entry without a code).
std::vector<Stored> AfterAdds(std::vector<Stored> held,
                              const std::vector<std::pair<std::uint64_t, const CodeBlock*>>& adds) {
  for (const auto& [key, code] : adds) {
    const Stored entry{key, code ? *code : CodeBlock{}, code == nullptr};
    auto same = std::find_if(held.begin(), held.end(), [key](const Stored& s) { return s.key == key; });
    if (same != held.end()) *same = entry;
    else held.push_back(entry);
  }
  return held;
}

// A batch leaves what the same adds one after another leave: checked against
// a gallery built by Add and against the brute-force scan of the model, in
// every mode. The cases: a fresh gallery; a filled one given keys it holds,
// keys twice, null and damaged codes; and an empty batch.
TEST(Gallery, AddManyLeavesWhatTheSameAddsLeave) {
  const std::vector<Stored> stored = StoredCodes();  // damaged ones among them
  const std::vector<CodeBlock> probes = testing::TestPrimaryCodes();
  const std::size_t half = stored.size() / 2;
  struct Case {
    const char* name;
    std::size_t filled;  // stored[0 .. filled) added first, one by one
    std::vector<std::pair<std::uint64_t, const CodeBlock*>> batch;
  };
  std::vector<Case> cases;
  cases.push_back({"fresh gallery", 0, {}});
  for (const Stored& s : stored) cases.back().batch.push_back({s.key, &s.code});
  cases.push_back({"keys held, given twice, null codes", half, {}});
  for (std::size_t k = 0; k < stored.size(); ++k) {
    // New keys in the second half, and on the way the first half's keys
    // again with other codes, and one new key twice.
    auto& batch = cases.back().batch;
    if (k >= half) batch.push_back({stored[k].key, &stored[k].code});
    if (k % 5 == 0) batch.push_back({stored[k / 2].key, &stored[stored.size() - 1 - k].code});
    if (k % 17 == 3) batch.push_back({0xABCD00 + k, nullptr});
    if (k == half + 4) batch.push_back({stored[half + 1].key, &stored[2].code});
  }
  cases.push_back({"empty batch", half, {}});

  for (const Case& c : cases)
    for (unsigned threads : {1u, 4u}) {
      const std::string what = std::string(c.name) + ", threads " + std::to_string(threads);
      Gallery serial(threads), batched(threads);
      const std::vector<Stored> filled(stored.begin(), stored.begin() + c.filled);
      for (const Stored& s : filled) {
        ASSERT_EQ(serial.Add(s.key, s.code.data()), kOk);
        ASSERT_EQ(batched.Add(s.key, s.code.data()), kOk);
      }
      std::vector<std::uint64_t> keys;
      std::vector<const std::uint8_t*> codes;
      std::vector<char> serialDamaged;
      for (const auto& [key, code] : c.batch) {
        keys.push_back(key);
        codes.push_back(code ? code->data() : nullptr);
        bool damaged = false;
        ASSERT_EQ(serial.Add(key, codes.back(), &damaged), kOk);
        serialDamaged.push_back(damaged);
      }
      std::unique_ptr<bool[]> damaged(new bool[keys.size() + 1]);
      ASSERT_EQ(batched.AddMany(keys.size(), keys.data(), codes.data(), damaged.get()), kOk) << what;
      for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(damaged[i], serialDamaged[i] != 0) << what << " #" << i;
      if (!c.batch.empty()) {
        EXPECT_GT(std::count(serialDamaged.begin(), serialDamaged.end(), 1), 0) << what;
      }

      const std::vector<Stored> model = AfterAdds(filled, c.batch);
      ASSERT_EQ(batched.Size(), model.size()) << what;
      ASSERT_EQ(serial.Size(), model.size()) << what;
      for (std::int32_t level : {1, 4})
        for (std::size_t p = threads - 1; p < probes.size(); p += kProbeStride * 6) {
          const std::string where = what + " level " + std::to_string(level) + " probe " + std::to_string(p);
          CheckModes(batched, model, probes[p], level, where + " batch");
          CheckModes(serial, model, probes[p], level, where + " adds");
        }
    }
}

// When the preparation cannot have its memory, the gallery keeps what it held
// and nothing is read from the arguments.
TEST(Gallery, AddManyOutOfMemoryLeavesTheGalleryUnchanged) {
  const std::vector<Stored> stored = StoredCodes();
  Gallery gallery(2);
  for (std::size_t k = 0; k < 10; ++k) ASSERT_EQ(gallery.Add(stored[k].key, stored[k].code.data()), kOk);
  // More codes than a vector can hold: the first allocation fails.
  const std::size_t tooMany = std::vector<CompactCode>().max_size() + 1;
  EXPECT_EQ(gallery.AddMany(tooMany, nullptr, nullptr, nullptr), kOutOfMemory);
  EXPECT_EQ(gallery.Size(), 10u);
  EXPECT_EQ(gallery.AddMany(0, nullptr, nullptr, nullptr), kOk);
  const std::vector<Stored> held(stored.begin(), stored.begin() + 10);
  CheckModes(gallery, held, testing::SamplePrimaryCodes()[0], 4, "after the failed batch");
}

// Entries that stay while others come and go: 60 lasting entries (keys 1 to
// 60) added to gallery, and for every fourth sample probe whose first match
// at level 4 is among them the probe, prepared, and that match's key (an
// entry added later might match the others first).
struct LastingMatch {
  PreparedCode probe;
  std::uint64_t key;
};
void FillLasting(Gallery* gallery, std::vector<Stored>* lasting,
                 std::vector<LastingMatch>* matches) {
  const std::vector<CodeBlock> enrolled = testing::TestEnrolledCodes();
  const std::vector<CodeBlock> probes = testing::SamplePrimaryCodes();
  for (std::size_t k = 0; k < 60; ++k) lasting->push_back({k + 1, enrolled[k]});
  for (const Stored& s : *lasting) ASSERT_EQ(gallery->Add(s.key, s.code.data()), kOk);
  for (std::size_t p = 0; p < probes.size(); p += 4) {
    const std::vector<Candidate> all = ScanAll(probes[p], *lasting, 4);
    auto match = std::find_if(all.begin(), all.end(), [](const Candidate& c) { return c.accepted; });
    if (match == all.end()) continue;
    LastingMatch m;
    ASSERT_EQ(m.probe.Prepare(probes[p].data(), CodeKind::kPrimary), kOk);
    m.key = match->key;
    matches->push_back(std::move(m));
  }
  ASSERT_FALSE(matches->empty());
}

// Searches on eight threads while two others add batches of new keys: a
// search sees either none or all of a batch (the entry count is always the
// lasting entries plus whole batches), and a first-match search whose match
// is among the lasting entries always ends the same.
TEST(Gallery, SearchesRunWhileBatchesAreAdded) {
  const std::vector<CodeBlock> enrolled = testing::TestEnrolledCodes();
  Gallery gallery(4);
  std::vector<Stored> lasting;
  std::vector<LastingMatch> expected;
  ASSERT_NO_FATAL_FAILURE(FillLasting(&gallery, &lasting, &expected));

  constexpr std::size_t kBatch = 40;
  constexpr int kBatchesPerAdder = 6;
  std::atomic<int> failures{0};
  std::atomic<int> searches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      if (t < 2) {  // adders
        for (int round = 0; round < kBatchesPerAdder; ++round) {
          std::vector<std::uint64_t> keys;
          std::vector<const std::uint8_t*> codes;
          for (std::size_t i = 0; i < kBatch; ++i) {
            keys.push_back(100000 * (t + 1) + 1000 * round + i);
            codes.push_back(enrolled[(t * 31 + round * 7 + i) % enrolled.size()].data());
          }
          if (gallery.AddMany(kBatch, keys.data(), codes.data()) != kOk) failures.fetch_add(1);
        }
        return;
      }
      std::vector<Candidate> found;
      for (int round = 0; round < 8; ++round) {
        const LastingMatch& e = expected[(t + round) % expected.size()];
        if (round % 2 == 0) {
          if (gallery.Identify(e.probe, 4, SearchMode::kFirst, 1, &found) != kOk ||
              found.size() != 1 || found[0].key != e.key)
            failures.fetch_add(1);
        } else {
          if (gallery.Identify(e.probe, 4, SearchMode::kTop, 100000, &found) != kOk ||
              found.size() < lasting.size() || (found.size() - lasting.size()) % kBatch != 0)
            failures.fetch_add(1);
        }
        searches.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(searches.load(), 8 * 8);
  EXPECT_EQ(gallery.Size(), lasting.size() + 2 * kBatchesPerAdder * kBatch);
}

// 16 threads at once: some search, some add and remove. Entries added at the
// start stay; the others come and go behind them, so a first-match search
// for a probe whose match is among the lasting entries always ends the same.
TEST(Gallery, SixteenThreadsSearchAddAndRemoveAtOnce) {
  const std::vector<CodeBlock> enrolled = testing::TestEnrolledCodes();
  Gallery gallery(4);
  std::vector<Stored> lasting;
  std::vector<LastingMatch> expected;
  ASSERT_NO_FATAL_FAILURE(FillLasting(&gallery, &lasting, &expected));

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      if (t % 4 == 3) {  // four threads add and remove entries of their own
        for (int round = 0; round < 30; ++round) {
          const std::uint64_t key = 1000 + 100 * t + round % 7;
          if (gallery.Add(key, enrolled[(t * 7 + round) % enrolled.size()].data()) != kOk)
            failures.fetch_add(1);
          if (round % 2) gallery.Remove(key);
        }
        return;
      }
      std::vector<Candidate> found;
      for (int round = 0; round < 6; ++round) {
        const LastingMatch& e = expected[(t + round) % expected.size()];
        const SearchMode mode = static_cast<SearchMode>((t + round) % 3);
        const ResultCode result = gallery.Identify(e.probe, 4, mode, 3, &found);
        if (mode == SearchMode::kFirst &&
            (result != kOk || found.size() != 1 || found[0].key != e.key))
          failures.fetch_add(1);
        if (mode != SearchMode::kFirst && (result != kOk || found.empty())) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(gallery.Size(), lasting.size());
}

}  // namespace
}  // namespace ridgekit
