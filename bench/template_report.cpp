// Whole-finger templates over a folder of reader images: for every image the
// finger quality, the minutiae after every validation step, their types and
// the time of the extraction; a summary at the end. With PICTURE_DIR, a PGM
// picture of each image's mask, skeleton and minutiae goes there (ridge
// pixels grey, background blocks dark, endings 255 and bifurcations 1 in a
// small square). Not a test; run it by hand:
//   template_report DIR [PICTURE_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "capture/frame_source.h"
#include "template/template_extraction.h"

namespace fs = std::filesystem;
using namespace ridgekit::templates;

namespace {

int Count(const MinutiaList& list, MinutiaType type) {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [type](const Minutia& m) { return m.type == type; }));
}

// Draws from what the latest extraction left in the work object, so it must run before the next
// image is extracted into it.
void WritePicture(const fs::path& path, const TemplateWork& work) {
  const int w = work.image.width, h = work.image.height;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Later layers overwrite earlier ones: mask at 200 or 60, then the skeleton at 120, then the
      // clean skeleton at 0. A pixel still at 120 is therefore in the first skeleton but not in
      // the clean one.
      std::uint8_t v = work.mask.Covers(x, y) ? 200 : 60;
      if (work.skeleton.At(x, y)) v = 120;
      if (work.cleanSkeleton.At(x, y)) v = 0;
      picture[static_cast<std::size_t>(y) * w + x] = v;
    }
  }
  for (const Minutia& m : work.minutiae) {
    // The bifurcation mark is 1 and not 0, so it keeps a value different from the clean
    // skeleton's.
    const std::uint8_t mark = m.type == MinutiaType::kEnding ? 255 : 1;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = m.x + dx, y = m.y + dy;
        // Only offsets with a 2 in them are drawn, the 16 border pixels of a 5 x 5 square, so the
        // ridge under the minutia stays visible. The range check clips squares at the picture's
        // edge.
        if (x >= 0 && y >= 0 && x < w && y < h && (std::abs(dx) == 2 || std::abs(dy) == 2))
          picture[static_cast<std::size_t>(y) * w + x] = mark;
      }
  }
  // Binary mode matters: the pixels start right after the header's last newline, and a translated
  // newline would shift them.
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.data()),
            static_cast<std::streamsize>(picture.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: template_report DIR [PICTURE_DIR]\n");
    return 2;
  }
  std::vector<fs::path> images;
  // The extension is compared exactly, so a name ending in ".BMP" is not listed.
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".bmp") images.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps the rows of two runs comparable.
  std::sort(images.begin(), images.end());
  // An empty path stands for no pictures and is tested again after each image.
  const fs::path pictures = argc > 2 ? fs::path(argv[2]) : fs::path();
  if (!pictures.empty()) fs::create_directories(pictures);

  TemplateWork work;
  TemplateStages stages;
  int templates = 0;
  long minutiae = 0, endings = 0;
  double qualitySum = 0, milliseconds = 0;
  std::printf("%-12s %5s %5s %6s %6s %6s %6s %6s %6s %6s %5s %5s %7s\n", "image", "fq", "cand",
              "spurs", "short", "bridge", "border", "breaks", "clust", "final", "end", "bif", "ms");
  for (const fs::path& path : images) {
    const std::vector<std::uint8_t> file = ridgekit::bench::ReadFileBytes(path);
    // A file that is too short gets no row, but it still counts in the number of images, so the
    // exit status becomes 1.
    if (file.size() < static_cast<std::size_t>(ridgekit::kInputFileSize)) continue;
    ImageLayout layout;
    layout.pixels = file.data() + ridgekit::kBitmapHeaderSize;
    layout.size = ridgekit::kFrameSize;
    layout.width = layout.height = ridgekit::kFrameWidth;
    layout.resolution = 500;
    layout.rowsBottomUp = true;
    FingerTemplate result;
    // Cleared for each image, so that a row cannot show counts left from the image before.
    stages = TemplateStages{};
    // The clock covers the extraction alone, not reading the file or writing the picture.
    const auto start = std::chrono::steady_clock::now();
    const int code = ExtractTemplate(layout, work, result, &stages);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Time is summed for failed extractions too and later divided by all images, while minutiae
    // and quality are summed for successes and divided by templates.
    milliseconds += ms;
    if (code == 0) {
      ++templates;
      minutiae += static_cast<long>(result.minutiae.size());
      endings += Count(work.minutiae, MinutiaType::kEnding);
      qualitySum += result.fingerQuality;
    }
    std::printf(
        "%-12s %5d %5zu %6zu %6zu %6zu %6zu %6zu %6zu %6zu %5d %5d %7.2f%s\n",
        path.filename().c_str(), result.fingerQuality, stages.candidates.size(),
        stages.afterSpurs.size(), stages.afterShortRidges.size(), stages.afterBridges.size(),
        stages.afterBorder.size(), stages.afterBreaks.size(), stages.afterClusters.size(),
        result.minutiae.size(), Count(work.minutiae, MinutiaType::kEnding),
        Count(work.minutiae, MinutiaType::kBifurcation), ms, code == 0 ? "" : "  no finger area");
    // The picture takes the image's stem: 101_1.bmp becomes 101_1.pgm.
    if (!pictures.empty()) WritePicture(pictures / (path.stem().string() + ".pgm"), work);
  }
  const int n = static_cast<int>(images.size());
  // Each division is guarded, so an empty folder prints zeros. Two templates with 40 and 50
  // minutiae, 60 of them endings, give 45.0 a template and 67 %.
  std::printf(
      "\n%d images, %d templates; minutiae a template %.1f (endings %.0f %%); finger "
      "quality %.1f; %.2f ms an image (first included)\n",
      n, templates, templates ? static_cast<double>(minutiae) / templates : 0.0,
      minutiae ? 100.0 * endings / minutiae : 0.0, templates ? qualitySum / templates : 0.0,
      n ? milliseconds / n : 0.0);
  // Success means that every listed image gave a template, which also holds for an empty folder.
  return templates == n ? 0 : 1;
}
