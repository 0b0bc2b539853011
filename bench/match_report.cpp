// Matching over a folder of reader images <finger>_<impression>.bmp: every
// image's primary code against an enrolled code made from every other
// image's minutiae, as genuine (same finger) and impostor pairs, with the
// score distribution and the decision of each plain match level. Not a test;
// run it by hand: match_report DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/primary_code.h"
#include "ridgekit.h"

namespace fs = std::filesystem;
using namespace ridgekit;

namespace {

using ridgekit::bench::ReadFileBytes;

// Both codes of a sample come from the same image, so matching a sample with itself would say
// nothing. The finger is the part of the name before the first underscore and decides whether a
// pair is genuine.
struct Sample {
  std::string finger;
  std::string name;
  std::uint8_t primary[kCodeSize];
  std::uint8_t enrolled[kCodeSize];
};

// An enrolled code holding the minutiae of one primary code, graded "A".
bool EnrolledFrom(const std::uint8_t* primary, std::uint8_t* enrolled) {
  // Works on the copy, since decoding happens in place and the primary code must stay encoded for
  // its own use in the matching loop.
  std::memcpy(enrolled, primary, kCodeSize);
  if (DecodeFeatureCode(enrolled, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != 0)
    return false;
  // These bytes can only be edited between the decoding and the encoding. Both encoded forms use
  // the same window size but different keys.
  enrolled[kCodeKindMarkA] = 0;
  enrolled[kCodeKindMarkB] = 0;
  enrolled[kCodeGradeLetter] = 'A';
  return EncodeFeatureCode(enrolled, EnrolledCodeKey, kCodeWindowSize, kCodeWindowSize) == 0;
}

// Both vectors get one entry per comparison, in the same order.
struct Tally {
  std::vector<std::int32_t> scores;  // the score of a no-match, (score + 100) * 10 undone on a match
  std::vector<std::int32_t> results;
};

void Report(const char* what, const Tally& tally) {
  constexpr int kLevels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each threshold belongs to the level at the same position, so the two arrays and the loop bound
  // of 8 must change together.
  constexpr int kThresholds[] = {2500, 2000, 1500, 1000, 500, 400, 300, 230};
  std::vector<std::int32_t> sorted = tally.scores;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  int aligned = 0;
  // Results 0 and -1 both count as aligned, a match and a score that was too low; the heading
  // printed next names the others.
  for (std::int32_t r : tally.results) aligned += r == 0 || r == -1;
  std::printf("%s: %zu comparisons, %d aligned (others -2/-5)\n", what, n, aligned);
  // Without comparisons there is nothing to index and no divisor for the shares.
  if (n == 0) return;
  // The five positions are minimum, quartiles and maximum by plain index; for 8 scores they are 0,
  // 2, 4, 6 and 7.
  std::printf("  score quartiles: %d %d %d %d %d\n", sorted[0], sorted[n / 4], sorted[n / 2],
              sorted[3 * n / 4], sorted[n - 1]);
  std::printf("  share accepted by level:");
  for (int k = 0; k < 8; ++k) {
    // A score of 450 counts for levels 6, 7 and 8, whose thresholds are 400, 300 and 230, but not
    // for level 5 at 500. As the thresholds fall, the share never drops from one level to the
    // next.
    const auto accepted = std::count_if(sorted.begin(), sorted.end(),
                                        [&](std::int32_t s) { return s >= kThresholds[k]; });
    std::printf("  %d:%.3f", kLevels[k], static_cast<double>(accepted) / static_cast<double>(n));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: match_report DIR\n");
    return 2;
  }
  std::vector<fs::path> images;
  // Files without an underscore in the name are left out, since no finger could be read from them.
  // The absolute folder keeps the paths valid after the change of directory below.
  for (const auto& entry : fs::directory_iterator(fs::absolute(argv[1])))
    if (entry.path().extension() == ".bmp" && entry.path().stem().string().find('_') != std::string::npos)
      images.push_back(entry.path());
  std::sort(images.begin(), images.end());
  const fs::path scratch = fs::temp_directory_path() / "match-report";
  fs::create_directories(scratch);
  fs::copy_file(fs::path(RIDGEKIT_TESTDATA_DIR) / "200.bmp", scratch / "200.bmp",
                fs::copy_options::overwrite_existing);
  fs::current_path(scratch);

  std::vector<Sample> samples;
  int failed = 0;
  for (const fs::path& image : images) {
    const std::vector<std::uint8_t> file = ReadFileBytes(image);
    // Short files are passed over and appear in neither of the two counts printed after the loop.
    if (file.size() < static_cast<std::size_t>(kInputFileSize)) continue;
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    Sample sample;
    sample.name = image.stem().string();
    sample.finger = sample.name.substr(0, sample.name.find('_'));
    // The enrolled code is derived only if the extraction succeeded; a failure of either step
    // counts the image once as failed.
    if (GetPrimaryCode(sample.primary) != 0 || !EnrolledFrom(sample.primary, sample.enrolled)) {
      ++failed;
      continue;
    }
    samples.push_back(sample);
  }
  std::printf("%zu images give a code, %d do not\n", samples.size(), failed);

  Tally genuine, impostor;
  long calls = 0;
  const auto start = std::chrono::steady_clock::now();
  // Every ordered pair is matched, because the two sides use different codes: 10 samples make 90
  // calls.
  for (const Sample& fresh : samples) {
    for (const Sample& stored : samples) {
      // Both references point into the same vector, so equal addresses mean the same sample.
      if (&fresh == &stored) continue;
      // Preset so that a call which leaves the score unwritten is tallied as 0.
      std::int32_t score = 0;
      const std::int32_t result = FP_CodeMatch(fresh.primary, stored.enrolled, 1, &score);
      ++calls;
      Tally& tally = fresh.finger == stored.finger ? genuine : impostor;
      tally.results.push_back(result);
      // Brings matches back to the scale of the no-match scores so that both can be sorted
      // together: a reported 6000 becomes 6000 / 10 - 100 = 500.
      tally.scores.push_back(result == 0 ? score / 10 - 100 : score);
    }
  }
  // The interval also covers the tally updates, so the printed rate is slightly below that of the
  // matching alone.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report("genuine", genuine);
  Report("impostor", impostor);
  std::printf("%ld FP_CodeMatch calls in %.3f s: %.0f calls per second\n", calls, seconds,
              static_cast<double>(calls) / seconds);
  return 0;
}
