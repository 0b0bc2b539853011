// The engine's exports as a caller uses them, and from many threads at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "engine/engine_test_codes.h"
#include "ridgekit.h"

namespace {

using ridgekit::testing::CodeBlock;

// The names a program looks up at run time. A new export has to be added here by hand to be
// covered by the lookup test.
constexpr const char* kEngineExports[] = {
    "FP_CreateGallery", "FP_DestroyGallery", "FP_GalleryAdd", "FP_GalleryRemove",
    "FP_GalleryCount",  "FP_PrepareProbe",   "FP_ReleaseProbe", "FP_Identify",
    "FP_CompareCodes",  "FP_CompareProbe",   "FP_GalleryAddMany", "FP_IdentifyCodes",
};

#ifdef RIDGEKIT_SHARED_LIBRARY
// Runs when the build defines the path of the shared library. A function that lost its extern "C"
// would be exported under a mangled name, and dlsym would not find it.
TEST(EngineExports, ResolveByTheirPlainNamesInTheSharedObject) {
  // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
  // not at a later call.
  void* library = dlopen(RIDGEKIT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kEngineExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}
#endif

TEST(EngineExports, CandidateLayoutIsFixed) {
  // 24 bytes is what an 8-byte key and four 4-byte fields take without padding. Callers built
  // against the header rely on this size when they pass arrays of candidates.
  EXPECT_EQ(sizeof(FP_Candidate), 24u);
}

// Passes handles that are out of range, made up or of another kind to each export that takes one,
// then walks the argument checks of FP_Identify. It also shows what failed calls do to their
// outputs: counts and scores are reset to 0, while the results of a batch stay as they were.
TEST(EngineExports, HandlesAreCheckedNotTrusted) {
  const int32_t gallery = FP_CreateGallery(2);
  ASSERT_NE(gallery, 0);
  int32_t probe = 0;
  ASSERT_EQ(FP_PrepareProbe(ridgekit::testing::SamplePrimaryCodes()[0].data(), &probe), FP_OK);
  ASSERT_NE(probe, 0);
  // Handles are positive as signed numbers too, so they cannot be taken for a negative error code.
  EXPECT_GT(gallery, 0);
  EXPECT_GT(probe, 0);
  const int32_t capture = FP_OpenCapture();
  const int32_t enroll = FP_OpenEnroll(0);
  FP_Candidate found[2];
  // 7 is a marker: the searches below must replace it with 0 even though they fail, while result
  // must keep its 7.
  int32_t count = 7;
  const uint64_t key = 1;
  const CodeBlock code = ridgekit::testing::SampleEnrolledCodes()[0];
  int32_t result = 7;
  // The last three are live handles of other kinds, so a table that looked at the slot alone and
  // not at the kind would accept them.
  for (int32_t wrong : {0, -1, 1, 0x12345678, capture, enroll, probe}) {
    // The null code shows that the handle is checked before the code is read.
    EXPECT_EQ(FP_GalleryAdd(wrong, 1, nullptr), FP_ERR_GALLERY_HANDLE) << wrong;
    EXPECT_EQ(FP_GalleryAddMany(wrong, 1, &key, code.data(), &result), FP_ERR_GALLERY_HANDLE);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(FP_GalleryRemove(wrong, 1), FP_ERR_GALLERY_HANDLE) << wrong;
    EXPECT_EQ(FP_GalleryCount(wrong), FP_ERR_GALLERY_HANDLE) << wrong;
    EXPECT_EQ(FP_Identify(wrong, probe, 1, FP_IDENTIFY_FIRST, found, 2, &count),
              FP_ERR_GALLERY_HANDLE);
    EXPECT_EQ(count, 0);
  }
  // The same in the other direction, with a live gallery handle offered as a probe.
  for (int32_t wrong : {0, -1, 1, capture, enroll, gallery}) {
    EXPECT_EQ(FP_Identify(gallery, wrong, 1, FP_IDENTIFY_FIRST, found, 2, &count),
              FP_ERR_PROBE_HANDLE);
    EXPECT_EQ(FP_ReleaseProbe(wrong), FP_ERR_PROBE_HANDLE) << wrong;
    // Starts at a value other than 0, so that the reset on a refused handle can be seen.
    int32_t score = 3;
    EXPECT_EQ(FP_CompareProbe(wrong, nullptr, 1, &score), FP_ERR_PROBE_HANDLE);
    EXPECT_EQ(score, 0);
  }
  // The kit's own tables refuse engine handles, and the other way round.
  EXPECT_EQ(FP_CloseCapture(gallery), -1);
  EXPECT_EQ(FP_CatchFinger(probe), -2);
  EXPECT_EQ(FP_CloseEnroll(gallery), FP_ERR_ENROLL_RECORD);
  EXPECT_EQ(FP_DestroyGallery(capture), FP_ERR_GALLERY_HANDLE);
  EXPECT_EQ(FP_DestroyGallery(enroll), FP_ERR_GALLERY_HANDLE);

  // Mode 3 is the first value past the three modes.
  EXPECT_EQ(FP_Identify(gallery, probe, 1, 3, found, 2, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_Identify(gallery, probe, 1, FP_IDENTIFY_TOP, found, 0, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_Identify(gallery, probe, 1, FP_IDENTIFY_TOP, nullptr, 2, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_Identify(gallery, probe, 1, FP_IDENTIFY_TOP, found, 2, nullptr), FP_ERR_ARGUMENT);
  // The gallery is empty, so this also shows that a bad level is reported before the search finds
  // that it has nothing to compare.
  EXPECT_EQ(FP_Identify(gallery, probe, 9, FP_IDENTIFY_FIRST, found, 2, &count), FP_ERR_MATCH_LEVEL);
  EXPECT_EQ(FP_Identify(gallery, probe, 1, FP_IDENTIFY_FIRST, found, 2, &count), FP_NO_MATCH);

  // Both must still be open: the attempts to destroy them as galleries must not have touched them.
  EXPECT_EQ(FP_CloseCapture(capture), 0);
  EXPECT_EQ(FP_CloseEnroll(enroll), 0);
  EXPECT_EQ(FP_ReleaseProbe(probe), FP_OK);
  // A second release is refused, because the first one took the handle out of the table.
  EXPECT_EQ(FP_ReleaseProbe(probe), FP_ERR_PROBE_HANDLE);
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_ERR_GALLERY_HANDLE);
  EXPECT_EQ(FP_CreateGallery(-1), 0);
  // One above the limit of 1,024 threads.
  EXPECT_EQ(FP_CreateGallery(1025), 0);
}

// The gallery a batch leaves and the one the same FP_GalleryAdd calls leave
// rank every entry alike for every probe: the same keys at the same
// positions with the same results and scores. The batch holds damaged codes,
// a key twice and keys the gallery already has.
TEST(EngineExports, AddManyLeavesWhatTheAddsLeave) {
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  const std::vector<CodeBlock> primaries = ridgekit::testing::SamplePrimaryCodes();
  const int32_t serial = FP_CreateGallery(3);
  const int32_t batched = FP_CreateGallery(3);
  ASSERT_NE(serial, 0);
  ASSERT_NE(batched, 0);
  // Both galleries start with the keys 0, 3, 6 up to 27, so that the batch finds some of its keys
  // taken.
  for (uint64_t key = 0; key < 10; ++key) {
    ASSERT_EQ(FP_GalleryAdd(serial, key * 3, enrolled[key].data()), FP_OK);
    ASSERT_EQ(FP_GalleryAdd(batched, key * 3, enrolled[key].data()), FP_OK);
  }
  std::vector<uint64_t> keys;
  std::vector<uint8_t> codes;
  for (std::size_t k = 0; k < enrolled.size(); ++k) {
    // k = 0, 4, 8 up to 36 give the held keys 0, 3, 6 up to 27. From k = 40 on this rule gives 30
    // and above, which are new.
    keys.push_back(k % 4 == 0 ? k / 4 * 3 : 1000 + k);  // every fourth a key already held
    // The codes go in from the end of the list, so a held key gets another code than before: key 0
    // first had enrolled[0] and now gets the last one. A batch that kept the old code would rank
    // differently.
    codes.insert(codes.end(), enrolled[enrolled.size() - 1 - k].begin(),
                 enrolled[enrolled.size() - 1 - k].end());
  }
  // keys[11] is 1011, since 11 is no multiple of 4. The second code given for it has to win, as it
  // does with the single adds.
  keys[20] = keys[11];  // a new key given twice
  std::vector<int32_t> expected, results(keys.size(), 7);
  for (std::size_t k = 0; k < keys.size(); ++k)
    expected.push_back(FP_GalleryAdd(serial, keys[k], codes.data() + k * FP_CODE_SIZE));
  // Makes sure that the batch really holds damaged codes; otherwise the error result expected
  // below would prove nothing.
  ASSERT_GT(std::count(expected.begin(), expected.end(), FP_ERR_ENROLLED_CODE), 0);
  EXPECT_EQ(FP_GalleryAddMany(batched, static_cast<int32_t>(keys.size()), keys.data(), codes.data(),
                              results.data()),
            FP_ERR_ENROLLED_CODE);
  EXPECT_EQ(results, expected);
  const int32_t size = FP_GalleryCount(serial);
  ASSERT_EQ(FP_GalleryCount(batched), size);
  std::set<uint64_t> distinct(keys.begin(), keys.end());
  for (uint64_t key = 0; key < 10; ++key) distinct.insert(key * 3);
  // A key that is added again replaces its entry, so the size equals the number of distinct keys
  // and not the number of adds.
  ASSERT_EQ(size, static_cast<int32_t>(distinct.size()));
  // Confirms that keys really were repeated.
  ASSERT_LT(distinct.size(), 10 + keys.size());

  // Room for each entry, so the top search returns the complete ranking and a difference at its
  // far end shows too.
  std::vector<FP_Candidate> a(size), b(size);
  for (std::size_t p = 0; p < primaries.size(); p += 6) {
    int32_t probe;
    ASSERT_EQ(FP_PrepareProbe(primaries[p].data(), &probe), FP_OK);
    for (int32_t mode : {FP_IDENTIFY_FIRST, FP_IDENTIFY_BEST, FP_IDENTIFY_TOP}) {
      int32_t countA = -1, countB = -1;
      // The two return values have to agree as well, also where the search accepts nothing.
      EXPECT_EQ(FP_Identify(serial, probe, 4, mode, a.data(), size, &countA),
                FP_Identify(batched, probe, 4, mode, b.data(), size, &countB));
      // Stops the test here if the counts differ, since the loop below reads both arrays up to
      // countA.
      ASSERT_EQ(countA, countB);
      for (int32_t k = 0; k < countA; ++k) {
        EXPECT_EQ(a[k].key, b[k].key) << p << " mode " << mode << " #" << k;
        EXPECT_EQ(a[k].position, b[k].position) << p << " #" << k;
        EXPECT_EQ(a[k].result, b[k].result) << p << " #" << k;
        EXPECT_EQ(a[k].score, b[k].score) << p << " #" << k;
      }
    }
    EXPECT_EQ(FP_ReleaseProbe(probe), FP_OK);
  }
  // Clean codes only: 0, and results may be left out.
  EXPECT_EQ(FP_GalleryAddMany(batched, 1, keys.data(), enrolled[0].data(), nullptr), FP_OK);
  EXPECT_EQ(FP_DestroyGallery(serial), FP_OK);
  EXPECT_EQ(FP_DestroyGallery(batched), FP_OK);
}

// Unusable counts and buffers are refused before anything is read or stored.
TEST(EngineExports, AddManyRefusesBadArguments) {
  const int32_t gallery = FP_CreateGallery(2);
  ASSERT_NE(gallery, 0);
  const CodeBlock code = ridgekit::testing::SampleEnrolledCodes()[0];
  const uint64_t key = 9;
  struct Case {
    const char* name;
    int32_t count;
    const uint64_t* keys;
    const uint8_t* codes;
    int32_t expected;
  };
  const Case cases[] = {
      {"negative count", -1, &key, code.data(), FP_ERR_ARGUMENT},
      {"most negative count", INT32_MIN, &key, code.data(), FP_ERR_ARGUMENT},
      {"no keys", 1, nullptr, code.data(), FP_ERR_ARGUMENT},
      {"no codes", 1, &key, nullptr, FP_ERR_ARGUMENT},
      {"nothing to add, no buffers", 0, nullptr, nullptr, FP_OK},
      {"nothing to add", 0, &key, code.data(), FP_OK},
  };
  for (const Case& c : cases) {
    int32_t result = 7;
    EXPECT_EQ(FP_GalleryAddMany(gallery, c.count, c.keys, c.codes, &result), c.expected) << c.name;
    // The marker survives in each case, the accepted empty batch included: with no entries there
    // is nothing to report.
    EXPECT_EQ(result, 7) << c.name;
    EXPECT_EQ(FP_GalleryCount(gallery), 0) << c.name;
  }
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);
}

// A damaged or missing primary code yields no probe at all, unlike a damaged enrolled code, which
// a gallery does store.
TEST(EngineExports, ProbesMustBeIntact) {
  int32_t probe = 5;
  // The 5 in probe must give way to 0, so that a caller cannot go on with an old handle.
  EXPECT_EQ(FP_PrepareProbe(nullptr, &probe), FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(probe, 0);
  // An enrolled code is no primary code.
  EXPECT_EQ(FP_PrepareProbe(ridgekit::testing::SampleEnrolledCodes()[0].data(), &probe),
            FP_ERR_PRIMARY_CODE);
  EXPECT_EQ(FP_PrepareProbe(ridgekit::testing::SamplePrimaryCodes()[0].data(), nullptr),
            FP_ERR_ARGUMENT);
}

// Takes a plain loop over FP_CodeMatch as the reference and checks that the gallery finds the same
// first and best match with the same scores. FP_CompareProbe is held to the same scores on the
// way.
TEST(EngineExports, IdentifyFindsWhatAScanFinds) {
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  const std::vector<CodeBlock> primaries = ridgekit::testing::SamplePrimaryCodes();
  const int32_t gallery = FP_CreateGallery(0);
  ASSERT_NE(gallery, 0);
  int damaged = 0;
  for (std::size_t k = 0; k < enrolled.size(); ++k) {
    // Keys start at 5000 while positions start at 0, so a mix-up of the two fields in a candidate
    // would show.
    const int32_t added = FP_GalleryAdd(gallery, 5000 + k, enrolled[k].data());
    ASSERT_TRUE(added == FP_OK || added == FP_ERR_ENROLLED_CODE);
    damaged += added == FP_ERR_ENROLLED_CODE;
  }
  EXPECT_GT(damaged, 0);
  // Damaged codes count as entries too. Without them the positions would no longer match the index
  // k used below.
  EXPECT_EQ(FP_GalleryCount(gallery), static_cast<int32_t>(enrolled.size()));
  for (std::size_t p = 0; p < primaries.size(); p += 3) {
    int32_t probe;
    // Skips primary codes that cannot be prepared, as they have no probe to search with.
    if (FP_PrepareProbe(primaries[p].data(), &probe) != FP_OK) continue;
    int expectedFirst = -1, expectedBest = -1;
    int32_t firstScore = 0, bestScore = 0;
    for (std::size_t k = 0; k < enrolled.size(); ++k) {
      int32_t score;
      // 0 means that the pair was accepted at level 4; rejected pairs take no part in the first
      // and best match.
      if (FP_CodeMatch(primaries[p].data(), enrolled[k].data(), 4, &score) != 0) continue;
      int32_t again;
      EXPECT_EQ(FP_CompareProbe(probe, enrolled[k].data(), 4, &again), 0);
      EXPECT_EQ(again, score);
      if (expectedFirst < 0) {
        expectedFirst = static_cast<int>(k);
        firstScore = score;
      }
      // The strict comparison keeps the earlier code when scores are equal, so the gallery has to
      // settle a tie by the lower position.
      if (expectedBest < 0 || score > bestScore) {
        expectedBest = static_cast<int>(k);
        bestScore = score;
      }
    }
    FP_Candidate found[4];
    int32_t count;
    const int32_t first = FP_Identify(gallery, probe, 4, FP_IDENTIFY_FIRST, found, 4, &count);
    if (expectedFirst < 0) {
      EXPECT_EQ(first, FP_NO_MATCH);
      EXPECT_EQ(count, 0);
    } else {
      ASSERT_EQ(first, FP_OK);
      ASSERT_EQ(count, 1);
      EXPECT_EQ(found[0].key, 5000u + expectedFirst);
      EXPECT_EQ(found[0].position, expectedFirst);
      EXPECT_EQ(found[0].score, firstScore);
      EXPECT_EQ(found[0].accepted, 1);
      // Runs where a first match exists, so a best match must exist too.
      ASSERT_EQ(FP_Identify(gallery, probe, 4, FP_IDENTIFY_BEST, found, 4, &count), FP_OK);
      EXPECT_EQ(found[0].key, 5000u + expectedBest);
      EXPECT_EQ(found[0].score, bestScore);
    }
    ASSERT_EQ(FP_Identify(gallery, probe, 4, FP_IDENTIFY_TOP, found, 4, &count), FP_OK);
    // The ranking is filled up with entries that were not accepted, which is why it holds 4 even
    // for a probe without a match.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(FP_ReleaseProbe(probe), FP_OK);
  }
  EXPECT_EQ(FP_GalleryRemove(gallery, 5000), FP_OK);
  // Removing the key again reports that it is missing, and the count below has dropped by one and
  // not by two.
  EXPECT_EQ(FP_GalleryRemove(gallery, 5000), FP_ERR_NO_KEY);
  EXPECT_EQ(FP_GalleryCount(gallery), static_cast<int32_t>(enrolled.size() - 1));
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);
}

// Codes searched where they lie answer as a gallery of them, code i under
// key i: every mode, at levels with and without the orientation rules, with
// damaged codes among them.
TEST(EngineExports, IdentifyCodesAnswersAsAGalleryOfThem) {
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  const std::vector<CodeBlock> primaries = ridgekit::testing::SamplePrimaryCodes();
  std::vector<uint8_t> codes;
  const int32_t gallery = FP_CreateGallery(3);
  ASSERT_NE(gallery, 0);
  for (std::size_t k = 0; k < enrolled.size(); ++k) {
    codes.insert(codes.end(), enrolled[k].begin(), enrolled[k].end());
    // The result is left unchecked because some codes are damaged. They are stored all the same,
    // which keeps code k at position k in the gallery.
    FP_GalleryAdd(gallery, k, enrolled[k].data());
  }
  const int32_t count = static_cast<int32_t>(enrolled.size());
  for (std::size_t p = 0; p < primaries.size(); p += 4) {
    int32_t probe;
    if (FP_PrepareProbe(primaries[p].data(), &probe) != FP_OK) continue;
    // Whatever a level leads to, both searches have to answer it alike, which is why their results
    // are compared with each other and not with a fixed value.
    for (int32_t level : {1, 4, 40}) {
      for (int32_t mode : {FP_IDENTIFY_FIRST, FP_IDENTIFY_BEST, FP_IDENTIFY_TOP}) {
        // Six candidates are fewer than there are codes, so the top search also has to agree on
        // which ones it drops.
        FP_Candidate expected[6], found[6];
        int32_t expectedCount = -1, foundCount = -1;
        const int32_t fromGallery =
            FP_Identify(gallery, probe, level, mode, expected, 6, &expectedCount);
        const int32_t fromCodes =
            FP_IdentifyCodes(probe, codes.data(), count, level, mode, found, 6, &foundCount);
        ASSERT_EQ(fromCodes, fromGallery) << p << " " << level << " " << mode;
        ASSERT_EQ(foundCount, expectedCount) << p << " " << level << " " << mode;
        for (int32_t k = 0; k < foundCount; ++k) {
          EXPECT_EQ(found[k].key, expected[k].key) << p << " " << level << " " << mode << " " << k;
          EXPECT_EQ(found[k].position, expected[k].position);
          EXPECT_EQ(found[k].result, expected[k].result);
          EXPECT_EQ(found[k].score, expected[k].score);
          EXPECT_EQ(found[k].accepted, expected[k].accepted);
        }
      }
    }
    EXPECT_EQ(FP_ReleaseProbe(probe), FP_OK);
  }
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);
}

// Varies one argument at a time from a call that would be valid, so each refusal can be traced to
// that argument.
TEST(EngineExports, IdentifyCodesRefusesBadArguments) {
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  int32_t probe;
  ASSERT_EQ(FP_PrepareProbe(ridgekit::testing::SamplePrimaryCodes()[0].data(), &probe), FP_OK);
  const uint8_t* codes = enrolled[0].data();
  FP_Candidate found[2];
  int32_t count = 7;
  EXPECT_EQ(FP_IdentifyCodes(0, codes, 1, 1, FP_IDENTIFY_FIRST, found, 2, &count),
            FP_ERR_PROBE_HANDLE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, -1, 1, FP_IDENTIFY_FIRST, found, 2, &count),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyCodes(probe, nullptr, 1, 1, FP_IDENTIFY_FIRST, found, 2, &count),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, 1, 1, 3, found, 2, &count), FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, 1, 1, FP_IDENTIFY_TOP, found, 0, &count),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, 1, 1, FP_IDENTIFY_TOP, nullptr, 2, &count),
            FP_ERR_ARGUMENT);
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, 1, 1, FP_IDENTIFY_TOP, found, 2, nullptr),
            FP_ERR_ARGUMENT);
  // The level is the one fault that the export leaves to IdentifyCodes, so this shows its result
  // coming through.
  EXPECT_EQ(FP_IdentifyCodes(probe, codes, 1, 9, FP_IDENTIFY_FIRST, found, 2, &count),
            FP_ERR_MATCH_LEVEL);
  // No codes: nothing accepted, an empty ranking.
  EXPECT_EQ(FP_IdentifyCodes(probe, nullptr, 0, 1, FP_IDENTIFY_FIRST, found, 2, &count),
            FP_NO_MATCH);
  // A null buffer is accepted because count is 0. The first-match search above reports no match
  // for it, while a top search succeeds with no candidates.
  EXPECT_EQ(FP_IdentifyCodes(probe, nullptr, 0, 1, FP_IDENTIFY_TOP, found, 2, &count), FP_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FP_ReleaseProbe(probe), FP_OK);
}

// Computes a table of results with FP_CodeMatch on one thread, then has 16 threads repeat the same
// pairs through FP_CompareCodes. Working memory shared between threads would show up as wrong
// scores.
TEST(EngineExports, CompareCodesEqualsCodeMatchFromManyThreads) {
  const std::vector<CodeBlock> primaries = ridgekit::testing::TestPrimaryCodes();
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  struct Expected {
    int32_t result, score;
  };
  std::vector<Expected> expected;
  for (std::size_t p = 0; p < primaries.size(); p += 7)
    for (std::size_t e = 0; e < enrolled.size(); e += 5) {
      Expected x;
      // This order of the two loops and their steps of 7 and 5 must match the loops in the
      // threads, because k is the sole link between a pair and its expected values.
      x.result = FP_CodeMatch(primaries[p].data(), enrolled[e].data(), 5, &x.score);
      expected.push_back(x);
    }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // The threads read the codes and the expected table by reference and do not change them, so no
  // lock is needed until the join.
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      std::size_t k = 0;
      for (std::size_t p = 0; p < primaries.size(); p += 7)
        for (std::size_t e = 0; e < enrolled.size(); e += 5, ++k) {
          int32_t score;
          const int32_t result = FP_CompareCodes(primaries[p].data(), enrolled[e].data(), 5, &score);
          // Counts differences in an atomic, so that one check after the join covers the 16
          // threads.
          if (result != expected[k].result || score != expected[k].score) wrong.fetch_add(1);
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// 16 threads on one gallery through the exports: searching in every mode
// (and searching codes where they lie), adding and removing, preparing and
// releasing probes, and one destroying a second gallery while others still
// search it.
TEST(EngineExports, SixteenThreadsSearchAddAndRemoveAtOnce) {
  const std::vector<CodeBlock> enrolled = ridgekit::testing::TestEnrolledCodes();
  const std::vector<CodeBlock> primaries = ridgekit::testing::SamplePrimaryCodes();
  const int32_t gallery = FP_CreateGallery(4);
  // This gallery is destroyed while searches may be running in it, so those searches need their
  // own hold on it.
  const int32_t doomed = FP_CreateGallery(2);
  ASSERT_NE(gallery, 0);
  ASSERT_NE(doomed, 0);
  std::vector<uint8_t> codes;
  for (std::size_t k = 0; k < 50; ++k) {
    FP_GalleryAdd(gallery, k, enrolled[k].data());
    FP_GalleryAdd(doomed, k, enrolled[k].data());
    codes.insert(codes.end(), enrolled[k].begin(), enrolled[k].end());
  }
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      if (t == 15) {
        // The short wait gives the searching threads time to start. The test holds for either
        // order, since a refused gallery handle is accepted below.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (FP_DestroyGallery(doomed) != FP_OK) errors.fetch_add(1);
        return;
      }
      for (int round = 0; round < 8; ++round) {
        if (t % 4 == 0) {
          // Each adding thread has its own keys: 100 to 102 for thread 0, 140 to 142 for thread 4
          // and so on, clear of the 0 to 49 added at the start. No other thread can remove them.
          const uint64_t key = 100 + t * 10 + round % 3;
          const int32_t added = FP_GalleryAdd(gallery, key, enrolled[(t + round) % enrolled.size()].data());
          if (added != FP_OK && added != FP_ERR_ENROLLED_CODE) errors.fetch_add(1);
          // Odd rounds remove the key that was just added, so the removal has to succeed even
          // while other threads change the gallery.
          if (round % 2 && FP_GalleryRemove(gallery, key) != FP_OK) errors.fetch_add(1);
          continue;
        }
        int32_t probe;
        if (FP_PrepareProbe(primaries[(t * 5 + round) % primaries.size()].data(), &probe) != FP_OK)
          continue;
        FP_Candidate found[3];
        int32_t count;
        // Threads 3, 6 and 9 search the doomed gallery, the other searching threads the lasting
        // one. The mode runs through 0, 1 and 2 with the rounds.
        const int32_t result =
            FP_Identify(t % 3 ? gallery : doomed, probe, 4, (t + round) % 3, found, 3, &count);
        // A refused gallery handle is allowed because the doomed gallery may be gone by now.
        if (result != FP_OK && result != FP_NO_MATCH && result != FP_ERR_GALLERY_HANDLE)
          errors.fetch_add(1);
        // And the first codes searched where they lie, on this thread.
        const int32_t inPlace = FP_IdentifyCodes(probe, codes.data(), 50, 4, (t + round) % 3,
                                                 found, 3, &count);
        // No gallery is involved here, so a refused handle would be an error at any moment.
        if (inPlace != FP_OK && inPlace != FP_NO_MATCH) errors.fetch_add(1);
        // The probe belongs to this thread alone, and its handle must still be valid after both
        // searches.
        if (FP_ReleaseProbe(probe) != FP_OK) errors.fetch_add(1);
      }
    });
  // The threads use the local vectors and the counter by reference, so they have to end before
  // these are read or go out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(errors.load(), 0);
  // The lasting gallery must still answer to its handle after the other one was destroyed.
  EXPECT_EQ(FP_DestroyGallery(gallery), FP_OK);
}

}  // namespace
