// Runs extraction stages 1 and 2 over a folder of 400x400 fingerprint bitmaps
// and reports, per image, the result of the centre location and the core
// point. With an output folder it also writes, as PGM pictures, the input with
// the core marked and stage 2's binary window.
//
//   extract_stages_report <image folder> [<output folder>]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture/frame_source.h"
#include "extract/pipeline.h"
#include "extract/warning.h"

namespace fs = std::filesystem;
using namespace ridgekit;

namespace {

// Writes a binary PGM with 8-bit samples. The pixels must hold width * height bytes, top row
// first. Binary mode matters because newline translation would alter pixel bytes that happen to
// equal a line feed.
void WritePgm(const fs::path& path, const std::uint8_t* pixels, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  // The single newline after 255 ends the header; the raster starts at the very next byte.
  out << "P5\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(width) * height);
}

// At file scope because the handler receives only two strings and has no other way to reach a
// counter.
int Warnings;
void CountWarning(const char*, const char*) { ++Warnings; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <image folder> [<output folder>]\n", argv[0]);
    return 2;
  }
  // An empty path means that only the text report is wanted, and the picture part of the loop is
  // skipped.
  const fs::path outputDir = argc > 2 ? fs::path(argv[2]) : fs::path();
  if (!outputDir.empty()) fs::create_directories(outputDir);
  std::vector<fs::path> images;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".bmp") images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  SetWarningHandler(CountWarning);

  std::vector<std::uint8_t> window(kWindowBufferSize), work(kWorkBufferSize), mask(kMaskBufferSize),
      field(kFieldBufferSize);
  std::map<int, int> results;
  std::vector<double> locateTimes, enhanceTimes;
  using Clock = std::chrono::steady_clock;
  auto microseconds = [](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  for (const fs::path& image : images) {
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // A short file gets no entry in the results or the times, although it still counts in the
    // number of images printed at the end.
    if (bytes.size() < static_cast<std::size_t>(kInputFileSize)) {
      std::printf("%s short file\n", image.filename().c_str());
      continue;
    }
    AcquireFrameFromPixels(bytes.data() + kBitmapHeaderSize);
    const Clock::time_point start = Clock::now();
    const ResultCode located = LocateCentre(window.data(), work.data(), mask.data(), field.data());
    // This instant both ends the timing of stage 1 and starts that of stage 2, so the second time
    // also includes the few bookkeeping statements in between.
    const Clock::time_point located_at = Clock::now();
    locateTimes.push_back(microseconds(located_at - start));
    ++results[located];
    // Reset after stage 1, so the "warned" mark in the report refers to warnings from stage 2
    // only.
    Warnings = 0;
    // The 1 marks a stage 2 that did not run; below, only 0 leads to a binary picture.
    const ResultCode enhanced =
        located == 0 ? EnhanceRidges(window.data(), work.data(), mask.data(), field.data()) : 1;
    if (located == 0) enhanceTimes.push_back(microseconds(Clock::now() - located_at));
    std::printf("%s %d %d %d%s\n", image.stem().c_str(), located, CentreX, CentreY,
                Warnings ? " warned" : "");
    if (outputDir.empty()) continue;

    // The input, top row first, with a cross on the core point.
    std::vector<std::uint8_t> grey(kFrameSize);
    for (int r = 0; r < kFrameHeight; ++r) {
      // Bitmap rows are stored bottom row first and PGM rows top row first. With a height of 400,
      // output row 0 is copied from stored row 399.
      std::copy_n(bytes.data() + kBitmapHeaderSize + (kFrameHeight - 1 - r) * kFrameWidth,
                  kFrameWidth, grey.data() + r * kFrameWidth);
    }
    if (located == 0) {
      // Draws two bars, each 25 pixels long and 3 thick: a white horizontal one and a black
      // vertical one, so that the mark stands out on light and dark ground alike. The core pixel
      // itself ends up black, since the vertical bar is written second.
      for (int d = -12; d <= 12; ++d) {
        for (int t = -1; t <= 1; ++t) {
          const int x = CentreX + d, y = CentreY + t;
          // A core near the border has arms reaching outside the frame; those pixels are dropped
          // rather than wrapped into a neighbouring row.
          if (x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight)
            grey[y * kFrameWidth + x] = 255;
          const int x2 = CentreX + t, y2 = CentreY + d;
          if (x2 >= 0 && x2 < kFrameWidth && y2 >= 0 && y2 < kFrameHeight)
            grey[y2 * kFrameWidth + x2] = 0;
        }
      }
    }
    // Written even when no centre was found, in which case the picture carries no cross.
    WritePgm(outputDir / (image.stem().string() + "_core.pgm"), grey.data(), kFrameWidth,
             kFrameHeight);
    if (enhanced == 0) {
      std::vector<std::uint8_t> binary(kWorkingWindow * kWorkingWindow);
      // Any nonzero byte becomes white. Only the first kWorkingWindow * kWorkingWindow bytes of
      // the work buffer are shown.
      for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = work[i] ? 255 : 0;
      WritePgm(outputDir / (image.stem().string() + "_binary.pgm"), binary.data(), kWorkingWindow,
               kWorkingWindow);
    }
  }
  std::printf("images %zu:", images.size());
  for (const auto& [code, count] : results) std::printf(" result %d: %d", code, count);
  std::printf("\n");
  // Takes its argument by value because it sorts it. For an even count it returns the upper of the
  // two middle values, for example index 2 of 4, and for no values it returns 0.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("median microseconds: stage 1 %.0f, stage 2 %.0f (one run per image)\n",
              median(locateTimes), median(enhanceTimes));
  return 0;
}
