// Template galleries against brute force: first, best and top K of many
// probes and thresholds over a gallery of real templates on one thread and
// on several, removals and replacements in place, the search of inputs
// without a gallery, and searches running while other threads change the
// gallery (label "threads").
#include "engine/template_gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "compare/score_scale.h"
#include "testing/template_inputs.h"

namespace ridgekit {
namespace {

using compare::MatchInput;
using compare::PreparedTemplate;

// Built once and shared by all tests. The order matters, as tests refer to places: 0 to 2 are
// finger 101, 5 is 103_5 and 12 is 110_1.
const std::vector<MatchInput>& Inputs() {
  static const std::vector<MatchInput> inputs = [] {
    std::vector<MatchInput> all;
    for (const char* name : {"101_1.bmp", "101_2.bmp", "101_3.bmp", "102_1.bmp", "103_1.bmp",
                             "103_5.bmp", "104_1.bmp", "104_3.bmp", "107_1.bmp", "107_3.bmp",
                             "108_1.bmp", "108_5.bmp", "110_1.bmp", "110_3.bmp"}) {
      all.push_back(testing::TemplateInputOfImage(name));
    }
    return all;
  }();
  return inputs;
}

// A gallery of 3 copies of every template, under keys 1000 + place.
struct Filled {
  std::vector<std::uint64_t> keys;
  std::vector<MatchInput> inputs;
  explicit Filled(TemplateGallery& gallery) {
    for (int copy = 0; copy < 3; ++copy)
      for (const MatchInput& input : Inputs()) {
        // The size is read before the key is added, so the 14 templates in three rounds get keys
        // 1000 to 1041, and (key - 1000) % 14 gives back the template's place.
        keys.push_back(1000 + keys.size());
        inputs.push_back(input);
      }
    EXPECT_EQ(gallery.AddMany(keys.size(), keys.data(), inputs.data()), kOk);
  }
};

// Every entry compared one by one.
std::vector<TemplateCandidate> BruteForce(const PreparedTemplate& probe,
                                          const std::vector<std::uint64_t>& keys,
                                          const std::vector<MatchInput>& inputs, float threshold) {
  // Uses no gallery, pool or heap, and gives the findings in gallery order, unsorted. Each test
  // picks or sorts from them what its search should return.
  compare::ComparisonWork work;
  std::vector<TemplateCandidate> all;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    PreparedTemplate entry;
    entry.Prepare(inputs[i]);
    all.push_back(TemplateFound(
        keys[i], i, compare::CompareTemplates(compare::DefaultTables(), probe, entry, work),
        threshold));
  }
  return all;
}

void ExpectSame(const std::vector<TemplateCandidate>& found,
                const std::vector<TemplateCandidate>& expected) {
  // Stops here when the sizes differ, since the loop indexes both vectors. It ends only this
  // helper; the calling test goes on.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].key, expected[i].key) << i;
    EXPECT_EQ(found[i].position, expected[i].position) << i;
    // Exact equality of floats is intended: both sides run the same comparison on the same inputs,
    // whatever thread it runs on.
    EXPECT_EQ(found[i].similarity, expected[i].similarity) << i;
    EXPECT_EQ(found[i].score, expected[i].score) << i;
    EXPECT_EQ(found[i].accepted, expected[i].accepted) << i;
  }
}

TEST(TemplateGallery, FirstBestAndTopAreThoseOfBruteForce) {
  // One thread and several must give the same answers, although the 42 entries are split into
  // parts of 32 and 10 in both cases.
  for (unsigned threads : {1u, 4u}) {
    TemplateGallery gallery(threads);
    const Filled filled(gallery);
    ASSERT_EQ(gallery.Size(), filled.keys.size());
    // Probes are places 0, 3, 6, 9 and 12, all of them also in the gallery.
    for (std::size_t p = 0; p < Inputs().size(); p += 3) {
      PreparedTemplate probe;
      probe.Prepare(Inputs()[p]);
      for (float threshold : {0.0f, 30.0f, 45.0f, 200.0f}) {
        const auto all = BruteForce(probe, filled.keys, filled.inputs, threshold);
        std::vector<TemplateCandidate> expected;
        std::vector<TemplateCandidate> found;
        // first
        const auto first = std::find_if(all.begin(), all.end(),
                                        [](const TemplateCandidate& c) { return c.accepted; });
        const ResultCode firstResult =
            gallery.Identify(probe, threshold, SearchMode::kFirst, 1, &found);
        EXPECT_EQ(firstResult, first == all.end() ? kNoMatch : kOk);
        // Without an accepted entry expected stays empty, which also checks that Identify leaves
        // nothing in found.
        if (first != all.end()) expected = {*first};
        ExpectSame(found, expected);
        // best
        std::vector<TemplateCandidate> accepted;
        std::copy_if(all.begin(), all.end(), std::back_inserter(accepted),
                     [](const TemplateCandidate& c) { return c.accepted; });
        std::sort(accepted.begin(), accepted.end(), TemplateRanksBefore);
        EXPECT_EQ(gallery.Identify(probe, threshold, SearchMode::kBest, 1, &found),
                  accepted.empty() ? kNoMatch : kOk);
        // It may still hold the finding of the first search.
        expected.clear();
        if (!accepted.empty()) expected = {accepted[0]};
        ExpectSame(found, expected);
        // top K
        for (std::size_t k : {1u, 5u, 100u}) {
          // Top ranks all entries, accepted or not, so the whole list is sorted here and not just
          // the accepted part.
          std::vector<TemplateCandidate> ranked = all;
          std::sort(ranked.begin(), ranked.end(), TemplateRanksBefore);
          // With k = 100 all 42 entries are expected, which covers a k larger than the gallery.
          ranked.resize(std::min(k, ranked.size()));
          EXPECT_EQ(gallery.Identify(probe, threshold, SearchMode::kTop, k, &found), kOk);
          ExpectSame(found, ranked);
        }
      }
    }
  }
}

TEST(TemplateGallery, TheRightFingerRanksFirst) {
  TemplateGallery gallery(2);
  const Filled filled(gallery);
  PreparedTemplate probe;
  probe.Prepare(Inputs()[1]);  // 101_2
  std::vector<TemplateCandidate> found;
  ASSERT_EQ(gallery.Identify(probe, 40, SearchMode::kTop, 6, &found), kOk);
  // 101_1, 101_2 (itself) and 101_3, three copies each, all accepted.
  for (std::size_t i = 0; i < 6; ++i) {
    // The remainder is the template's place whichever copy was found: 1001, 1015 and 1029 all give
    // 1. Places below 3 are finger 101, which has nine entries for the six asked for.
    EXPECT_LT((found[i].key - 1000) % Inputs().size(), 3u) << i;
    EXPECT_TRUE(found[i].accepted);
  }
}

TEST(TemplateGallery, RemovalsAndReplacementsKeepTheOrder) {
  TemplateGallery gallery(3);
  const Filled filled(gallery);
  EXPECT_TRUE(gallery.Remove(1000));
  // A second removal of the same key finds nothing and must say so.
  EXPECT_FALSE(gallery.Remove(1000));
  PreparedTemplate replacement;
  replacement.Prepare(Inputs()[12]);
  // With 1000 gone, 1005 has moved from position 5 to 4. Replacing it must keep that position
  // instead of moving the entry to the end.
  ASSERT_EQ(gallery.Add(1005, replacement), kOk);  // in place, the fifth now
  ASSERT_EQ(gallery.Size(), filled.keys.size() - 1);
  std::vector<std::uint64_t> keys(filled.keys.begin() + 1, filled.keys.end());
  std::vector<MatchInput> inputs(filled.inputs.begin() + 1, filled.inputs.end());
  // Mirrors the replacement in the expected list, whose index 4 belongs to key 1005.
  inputs[4] = Inputs()[12];
  PreparedTemplate probe;
  probe.Prepare(Inputs()[12]);
  auto ranked = BruteForce(probe, keys, inputs, 40);
  std::sort(ranked.begin(), ranked.end(), TemplateRanksBefore);
  std::vector<TemplateCandidate> found;
  // k is the number of entries, so the complete order is compared, not just its head.
  ASSERT_EQ(gallery.Identify(probe, 40, SearchMode::kTop, keys.size(), &found), kOk);
  ExpectSame(found, ranked);
  EXPECT_EQ(found[0].key, 1005u);  // ties with 1012 and ranks first, earlier in order
  // A loose lower bound: 41 entries must account for more than 41000 bytes.
  EXPECT_GT(gallery.MemoryBytes(), keys.size() * 1000);
}

TEST(TemplateGallery, InputsWithoutAGalleryAreSearchedAsOne) {
  TemplateGallery gallery(1);
  std::vector<std::uint64_t> keys;
  // Keys equal places, because the search without a gallery reports each input's index as its key.
  for (std::size_t i = 0; i < Inputs().size(); ++i) keys.push_back(i);
  ASSERT_EQ(gallery.AddMany(keys.size(), keys.data(), Inputs().data()), kOk);
  PreparedTemplate probe;
  probe.Prepare(Inputs()[6]);
  const auto inputOf = [](std::size_t i, MatchInput& input) { input = Inputs()[i]; };
  for (SearchMode mode : {SearchMode::kFirst, SearchMode::kBest, SearchMode::kTop}) {
    std::vector<TemplateCandidate> inGallery, streamed;
    EXPECT_EQ(gallery.Identify(probe, 40, mode, 4, &inGallery),
              IdentifyTemplateInputs(probe, Inputs().size(), inputOf, 40, mode, 4, &streamed));
    ExpectSame(streamed, inGallery);
    // Two empty answers would also compare equal; this makes sure that something was found in each
    // mode.
    EXPECT_FALSE(streamed.empty());
  }
}

TEST(TemplateGallery, SearchesWhileOtherThreadsChangeIt) {
  TemplateGallery gallery(4);
  const Filled filled(gallery);
  PreparedTemplate probe;
  probe.Prepare(Inputs()[0]);
  std::vector<TemplateCandidate> before;
  ASSERT_EQ(gallery.Identify(probe, 40, SearchMode::kTop, 3, &before), kOk);
  std::atomic<bool> done{false};
  // The searching threads only count what went wrong, and the test judges the total after they
  // have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t)
    searchers.emplace_back([&] {
      while (!done.load()) {
        std::vector<TemplateCandidate> found;
        if (gallery.Identify(probe, 40, SearchMode::kTop, 3, &found) != kOk) ++wrong;
        // The three best (keys 1000, 1014, 1028: the probe itself) stay.
        for (const TemplateCandidate& c : found)
          if ((c.key - 1000) % Inputs().size() != 0) ++wrong;
      }
    });
  // Entries of other fingers come and go meanwhile.
  PreparedTemplate other;
  // Place 5 is 103_5, a different finger from the probe's 101_1, so these entries should not
  // displace the probe's three copies.
  other.Prepare(Inputs()[5]);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(gallery.Add(5000 + round, other), kOk);
    // Each odd round removes the entry added just before: round 1 drops 5000 and keeps 5001. Of
    // the 20 added, the ten odd keys up to 5019 remain.
    if (round % 2) {
      EXPECT_TRUE(gallery.Remove(5000 + round - 1));
    }
  }
  // Set only after the last change, so the searches overlap all the additions and removals.
  done.store(true);
  for (std::thread& t : searchers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // 42 entries from the start and the ten that stayed make 52.
  EXPECT_EQ(gallery.Size(), filled.keys.size() + 10);
}

}  // namespace
}  // namespace ridgekit
