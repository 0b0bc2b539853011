// Extraction over a folder of reader images: how many give a code, how many
// minutiae they keep, and the failure codes of the rest. Not a test; run it by
// hand: extract_report DIR [PICTURE_DIR]
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "extract/feature_code.h"
#include "extract/minutia_extraction.h"
#include "extract/pipeline.h"
#include "extract/primary_code.h"

namespace fs = std::filesystem;
using namespace ridgekit;

namespace {

using ridgekit::bench::ReadFileBytes;

// The whole extraction; the counts of the steps it did not reach show as -1.
ResultCode Extract(std::uint8_t* code, MinutiaeStages* stages) {
  // The caller reuses one MinutiaeStages for all images, so every snapshot is reset first;
  // otherwise a run that stops early would show the previous image's counts.
  for (MinutiaSnapshot* s : {&stages->candidates, &stages->afterSpurs, &stages->afterBorderBlocks,
                             &stages->afterRepair, &stages->afterDirections,
                             &stages->afterFacingEndings, &stages->selected}) {
    s->taken = false;
    s->count = -1;
  }
  // The image is not a parameter: the extraction works on the frame last stored by
  // AcquireFrameFromPixels, which must therefore be called before this function.
  return GetPrimaryCode(code, stages);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: extract_report DIR [PICTURE_DIR]\n");
    return 2;
  }
  std::vector<fs::path> images;
  // The folder is made absolute before the working directory changes below, so the collected paths
  // stay valid afterwards.
  for (const auto& entry : fs::directory_iterator(fs::absolute(argv[1]))) {
    if (entry.path().extension() == ".bmp") images.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the reports of two runs comparable
  // line by line.
  std::sort(images.begin(), images.end());
  // Resolved against the starting directory for the same reason. An empty path means that no
  // pictures are kept.
  const fs::path pictures = argc > 2 ? fs::absolute(argv[2]) : fs::path();
  const fs::path header = fs::path(RIDGEKIT_TESTDATA_DIR) / "200.bmp";
  const fs::path scratch = fs::temp_directory_path() / "extract-report";
  fs::create_directories(scratch);
  fs::copy_file(header, scratch / "200.bmp", fs::copy_options::overwrite_existing);
  // From here on relative names refer to the scratch folder, which is where 200.bmp was just
  // placed and where center.bmp is looked for after each extraction.
  fs::current_path(scratch);

  auto stages = std::make_unique<MinutiaeStages>();
  std::map<int, int> failures;
  std::map<int, int> counts;
  int coded = 0;
  for (const fs::path& image : images) {
    const std::vector<std::uint8_t> file = ReadFileBytes(image);
    // The check comes before the header offset is applied, so the frame is only read from a file
    // of full length. A skipped file still counts in the total of the last summary.
    if (file.size() < static_cast<std::size_t>(kInputFileSize)) {
      std::printf("%s: short file\n", image.filename().c_str());
      continue;
    }
    AcquireFrameFromPixels(file.data() + kBitmapHeaderSize);
    std::uint8_t code[kCodeSize];
    const ResultCode result = Extract(code, stages.get());
    // The last three counts are printed only if their snapshot was taken, and as -1 otherwise; the
    // first four rely on the reset in Extract for the same effect.
    std::printf("%-12s result %6d  candidates %4d  after spurs %4d  border %4d  repair %4d  "
                "directions %4d  facing %4d  final %3d\n",
                image.filename().c_str(), result, stages->candidates.count, stages->afterSpurs.count,
                stages->afterBorderBlocks.count, stages->afterRepair.count,
                stages->afterDirections.taken ? stages->afterDirections.count : -1,
                stages->afterFacingEndings.taken ? stages->afterFacingEndings.count : -1,
                stages->selected.taken ? stages->selected.count : -1);
    // A 32-bit FNV-1a hash of the code: each byte is xored in, then the product wraps modulo 2 to
    // the 32. Equal codes give equal digests, so a change in extraction output shows up when two
    // reports are compared.
    unsigned digest = 2166136261u;
    for (std::uint8_t b : code) digest = (digest ^ b) * 16777619u;
    std::printf("             code %08x\n", digest);
    if (result == 0) {
      ++coded;
      ++counts[stages->selected.count];
    } else {
      ++failures[result];
    }
    // The picture takes the name of its input image, so the images of one run do not replace each
    // other, while a second run replaces the pictures of the first.
    if (!pictures.empty() && fs::exists("center.bmp")) {
      fs::create_directories(pictures);
      fs::copy_file("center.bmp", pictures / image.filename(), fs::copy_options::overwrite_existing);
    }
  }
  std::printf("\n%d of %zu images give a code\nminutia counts:", coded, images.size());
  // Each entry reads value:images in ascending order of value. For example, 25:3 means that three
  // coded images kept 25 minutiae.
  for (const auto& [n, k] : counts) std::printf(" %d:%d", n, k);
  std::printf("\nfailures:");
  for (const auto& [r, k] : failures) std::printf(" %d:%d", r, k);
  std::printf("\n");
  return 0;
}
