// Accuracy of the template comparison on a folder of impressions named
// FINGER_IMPRESSION.bmp (the reader's 400x400 bitmaps), by the protocol of
// the tool's eval command: each finger enrolled from its first impression;
// genuine, every other impression against it; impostor, every first
// impression against every other finger's enrolment. A second impostor
// count takes every impression of a finger against every other finger.
// Reported for the fingers the parameters were tuned on, for the others,
// and for all, on the plain images and on harder probes made from them:
// turned by +30 and -30 degrees, shifted, cut to half the finger, with
// their contrast lost, with noise, sampled at 1000 and at 300 dpi, cut to
// the middle 260x300 pixels (a small sensor). Templates come from
// FP_ExtractTemplate.
// Not a test; run it by hand:
//   template_eval DIR [--tuning FIRST-LAST] [--impostor-scores FILE]
//                     [--set NAME=VALUE]...
//   template_eval DIR --write-variants OUT [--variants NAME]
// The second form writes the harder probes as pictures instead, for
// `ridgekit eval DIR --probes OUT/<variant>`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compare/template_comparison.h"
#include "ridgekit.h"

namespace fs = std::filesystem;
using namespace ridgekit;

namespace {

constexpr int kHeader = 1078;
constexpr int kSide = 400;

struct Grey {
  int width = 0;
  int height = 0;
  int resolution = 500;  // dots an inch
  std::vector<std::uint8_t> pixels;  // top row first
  std::uint8_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

Grey ReadBitmap(const fs::path& path) {
  const std::vector<std::uint8_t> file = bench::ReadFileBytes(path);
  Grey g;
  if (file.size() < static_cast<std::size_t>(kHeader + kSide * kSide)) return g;
  g.width = g.height = kSide;
  g.pixels.resize(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    std::memcpy(&g.pixels[static_cast<std::size_t>(y) * kSide],
                &file[kHeader + static_cast<std::size_t>(kSide - 1 - y) * kSide], kSide);
  return g;
}

double Bilinear(const Grey& g, double x, double y) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  return (1 - fy) * ((1 - fx) * g.At(x0, y0) + fx * g.At(x0 + 1, y0)) +
         fy * ((1 - fx) * g.At(x0, y0 + 1) + fx * g.At(x0 + 1, y0 + 1));
}

// Turned about the image's centre onto a canvas large enough for all of it.
Grey Rotated(const Grey& g, double degrees) {
  Grey out;
  out.width = out.height = 560;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const double dx = x - out.width / 2.0, dy = y - out.height / 2.0;
      const double sx = c * dx - s * dy + g.width / 2.0, sy = s * dx + c * dy + g.height / 2.0;
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          static_cast<std::uint8_t>(std::lround(Bilinear(g, sx, sy)));
    }
  return out;
}

// Moved within the same frame: what leaves it is lost.
Grey Shifted(const Grey& g, int dx, int dy) {
  Grey out = g;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * g.width + x] = g.At(x - dx, y - dy);
  return out;
}

// The finger's lower half blanked: the upper half of the frame stays.
Grey UpperHalf(const Grey& g) {
  Grey out = g;
  for (int y = g.height / 2; y < g.height; ++y)
    std::fill_n(&out.pixels[static_cast<std::size_t>(y) * g.width], g.width, 255);
  return out;
}

// The finger's right half blanked.
Grey LeftHalf(const Grey& g) {
  Grey out = g;
  for (int y = 0; y < g.height; ++y)
    std::fill_n(&out.pixels[static_cast<std::size_t>(y) * g.width + g.width / 2], g.width / 2, 255);
  return out;
}

// The grey range pressed towards white, a third of it left.
Grey ContrastLost(const Grey& g) {
  Grey out = g;
  for (std::uint8_t& p : out.pixels) p = static_cast<std::uint8_t>(255 - (255 - p) / 3);
  return out;
}

// Sampled again at another resolution (bilinear), as a reader of that
// resolution would have seen the finger.
Grey Resampled(const Grey& g, int resolution) {
  Grey out;
  const double scale = static_cast<double>(resolution) / g.resolution;
  out.width = static_cast<int>(std::lround(g.width * scale));
  out.height = static_cast<int>(std::lround(g.height * scale));
  out.resolution = resolution;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = static_cast<std::uint8_t>(
          std::lround(Bilinear(g, (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5)));
  return out;
}

// The middle of the frame, as small as a small sensor's.
Grey Middle(const Grey& g, int width, int height) {
  Grey out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height);
  const int left = (g.width - width) / 2, top = (g.height - height) / 2;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.pixels[static_cast<std::size_t>(y) * width + x] = g.At(left + x, top + y);
  return out;
}

Grey Noisy(const Grey& g, unsigned seed) {
  Grey out = g;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 25);
  for (std::uint8_t& p : out.pixels)
    p = static_cast<std::uint8_t>(std::clamp(std::lround(p + noise(random)), 0L, 255L));
  return out;
}

struct Variant {
  const char* name;
  std::function<Grey(const Grey&, unsigned)> make;
};

const std::vector<Variant>& Variants() {
  static const std::vector<Variant> variants = {
      {"plain", [](const Grey& g, unsigned) { return g; }},
      {"turned +30", [](const Grey& g, unsigned) { return Rotated(g, 30); }},
      {"turned -30", [](const Grey& g, unsigned) { return Rotated(g, -30); }},
      {"shifted 80,60", [](const Grey& g, unsigned) { return Shifted(g, 80, 60); }},
      {"upper half", [](const Grey& g, unsigned) { return UpperHalf(g); }},
      {"left half", [](const Grey& g, unsigned) { return LeftHalf(g); }},
      {"contrast lost", [](const Grey& g, unsigned) { return ContrastLost(g); }},
      {"noise 25", [](const Grey& g, unsigned seed) { return Noisy(g, seed); }},
      {"at 1000 dpi", [](const Grey& g, unsigned) { return Resampled(g, 1000); }},
      {"at 300 dpi", [](const Grey& g, unsigned) { return Resampled(g, 300); }},
      {"middle 260x300", [](const Grey& g, unsigned) { return Middle(g, 260, 300); }},
  };
  return variants;
}

// The ISO record of an image's template (empty when extraction fails).
std::vector<std::uint8_t> TemplateRecord(std::int32_t context, const Grey& g) {
  if (FP_ExtractTemplate(context, g.pixels.data(), static_cast<std::int32_t>(g.pixels.size()),
                         g.width, g.height, 0, g.resolution, 0) != FP_OK)
    return {};
  std::vector<std::uint8_t> record(FP_MAX_RECORD_SIZE);
  std::int32_t length = 0;
  if (FP_WriteTemplateRecord(context, FP_RECORD_ISO, record.data(),
                             static_cast<std::int32_t>(record.size()), &length) != FP_OK)
    return {};
  record.resize(static_cast<std::size_t>(length));
  return record;
}

compare::MatchInput InputOf(const std::vector<std::uint8_t>& record) {
  compare::MatchInput input;
  FP_RecordInfo info;
  std::vector<FP_TemplateMinutia> minutiae(255);
  std::int32_t count = 0;
  if (record.empty() ||
      FP_ReadTemplateRecord(record.data(), static_cast<std::int32_t>(record.size()), 0, &info,
                            minutiae.data(), 255, &count) != FP_OK)
    return input;
  input.xResolution = info.xResolution;
  input.yResolution = info.yResolution;
  input.fingerQuality = info.fingerQuality;
  for (int i = 0; i < count; ++i) {
    compare::RecordPoint p;
    p.x = static_cast<int>(minutiae[i].x);
    p.y = static_cast<int>(minutiae[i].y);
    p.direction = static_cast<std::uint8_t>(std::lround(minutiae[i].angle * 256 / 360) & 255);
    p.quality = static_cast<std::uint8_t>(minutiae[i].quality);
    p.type = static_cast<std::uint8_t>(minutiae[i].type);
    input.minutiae.push_back(p);
  }
  return input;
}

struct Impression {
  int finger;
  int impression;
  Grey image;
};

struct Metrics {
  double eer, fmr100, fmr1000, zeroFmr;
};

struct Rates {
  double fmr;   // impostor scores above the threshold
  double fnmr;  // genuine scores at or below it
};

Rates RatesAt(const std::vector<double>& genuine, const std::vector<double>& impostor,
              double threshold) {
  const auto above = [threshold](double s) { return s > threshold; };
  const double accepted =
      static_cast<double>(std::count_if(impostor.begin(), impostor.end(), above));
  const double kept = static_cast<double>(std::count_if(genuine.begin(), genuine.end(), above));
  return {accepted / static_cast<double>(impostor.size()),
          1 - kept / static_cast<double>(genuine.size())};
}

// FNMR at the lowest threshold whose FMR is at most limit.
double FnmrAt(const std::vector<double>& genuine, const std::vector<double>& impostor,
              double limit) {
  std::vector<double> thresholds = impostor;
  thresholds.push_back(-1);
  double best = 1;
  for (double t : thresholds) {
    const Rates r = RatesAt(genuine, impostor, t);
    if (r.fmr <= limit) best = std::min(best, r.fnmr);
  }
  return best;
}

// The equal error rate: where FMR and FNMR cross, the mean of the two at
// the threshold that brings them closest.
double EqualErrorRate(const std::vector<double>& genuine, const std::vector<double>& impostor) {
  std::vector<double> thresholds = genuine;
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  thresholds.push_back(-1);
  std::sort(thresholds.begin(), thresholds.end());
  double best = 1, gap = 2;
  for (double t : thresholds) {
    const Rates r = RatesAt(genuine, impostor, t);
    if (std::fabs(r.fmr - r.fnmr) < gap) {
      gap = std::fabs(r.fmr - r.fnmr);
      best = (r.fmr + r.fnmr) / 2;
    }
  }
  return best;
}

// The share of (genuine, impostor) pairs that the scores put in the wrong
// order (ties count half): 1 - the area under the ROC curve.
double Misordered(const std::vector<double>& genuine, const std::vector<double>& impostor) {
  double wrong = 0;
  for (double g : genuine)
    for (double i : impostor) wrong += g < i ? 1 : g == i ? 0.5 : 0;
  return wrong / (static_cast<double>(genuine.size()) * static_cast<double>(impostor.size()));
}

Metrics MetricsOf(const std::vector<double>& genuine, const std::vector<double>& impostor) {
  return {EqualErrorRate(genuine, impostor), FnmrAt(genuine, impostor, 0.01),
          FnmrAt(genuine, impostor, 0.001), FnmrAt(genuine, impostor, 0)};
}

bool SetParameter(compare::MatchParameters& p, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq);
  const double value = std::stod(assignment.substr(eq + 1));
  const std::map<std::string, std::function<void(double)>> fields = {
      {"radius", [&](double v) { p.radius = static_cast<float>(v); }},
      {"spatialSigma", [&](double v) { p.spatialSigma = static_cast<float>(v); }},
      {"directionSigma", [&](double v) { p.directionSigma = static_cast<float>(v); }},
      {"cellThreshold", [&](double v) { p.cellThreshold = static_cast<float>(v); }},
      {"hullMargin", [&](double v) { p.hullMargin = static_cast<float>(v); }},
      {"minValidCells", [&](double v) { p.minValidCells = static_cast<float>(v); }},
      {"minNeighbours", [&](double v) { p.minNeighbours = static_cast<int>(v); }},
      {"minMatchableCells", [&](double v) { p.minMatchableCells = static_cast<float>(v); }},
      {"maxDirectionDifference", [&](double v) { p.maxDirectionDifference = static_cast<int>(v); }},
      {"relaxationRounds", [&](double v) { p.relaxationRounds = static_cast<int>(v); }},
      {"relaxationWeight", [&](double v) { p.relaxationWeight = static_cast<float>(v); }},
      {"distanceTolerance", [&](double v) { p.distanceTolerance = static_cast<float>(v); }},
      {"distanceSteepness", [&](double v) { p.distanceSteepness = static_cast<float>(v); }},
      {"angleTolerance", [&](double v) { p.angleTolerance = static_cast<float>(v); }},
      {"angleSteepness", [&](double v) { p.angleSteepness = static_cast<float>(v); }},
      {"maxRelaxedPairs", [&](double v) { p.maxRelaxedPairs = static_cast<int>(v); }},
      {"minPairs", [&](double v) { p.minPairs = static_cast<int>(v); }},
      {"maxPairs", [&](double v) { p.maxPairs = static_cast<int>(v); }},
      {"pairsMidpoint", [&](double v) { p.pairsMidpoint = static_cast<float>(v); }},
      {"pairsSteepness", [&](double v) { p.pairsSteepness = static_cast<float>(v); }},
      {"qualityWeight", [&](double v) { p.qualityWeight = static_cast<float>(v); }},
  };
  const auto found = fields.find(name);
  if (found == fields.end()) return false;
  found->second(value);
  return true;
}

// A variant's name as a folder name: "turned +30" -> "turned+30",
// "turned -30" -> "turned-30", "shifted 80,60" -> "shifted-80x60".
std::string FolderName(const std::string& name) {
  std::string folder;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ',') folder += 'x';
    else if (c == ' ')
      folder += i + 1 < name.size() && (name[i + 1] == '+' || name[i + 1] == '-') ? "" : "-";
    else folder += c;
  }
  return folder;
}

// Every image's probe of each variant at 500 dpi as OUT/<variant>/F_I.pgm,
// numbered as the measurement numbers them (the noise's seed), so that
// `ridgekit eval DIR --probes OUT/<variant>` probes with the same pictures
// this program measures. Variants at another resolution are left out: eval
// brings every image to the reader at one resolution.
int WriteVariants(const std::vector<Impression>& images, const std::string& only,
                  const std::string& out) {
  for (const Variant& variant : Variants()) {
    if (!only.empty() && only != variant.name) continue;
    if (std::string(variant.name) == "plain") continue;
    const fs::path folder = fs::path(out) / FolderName(variant.name);
    bool written = false;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const Grey g = variant.make(images[i].image, static_cast<unsigned>(i + 1));
      if (g.resolution != 500) break;
      fs::create_directories(folder);
      const fs::path path =
          folder / (std::to_string(images[i].finger) + "_" + std::to_string(images[i].impression) +
                    ".pgm");
      std::ofstream file(path, std::ios::binary);
      file << "P5\n" << g.width << " " << g.height << "\n255\n";
      file.write(reinterpret_cast<const char*>(g.pixels.data()),
                 static_cast<std::streamsize>(g.pixels.size()));
      if (!file) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        return 2;
      }
      written = true;
    }
    std::printf("%-16s %s\n", variant.name, written ? folder.c_str() : "(not at 500 dpi: left out)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: template_eval DIR [--tuning FIRST-LAST] [--impostor-scores FILE]"
                 " [--variants NAME|all] [--list] [--set NAME=VALUE]..."
                 " [--write-variants OUT]\n");
    return 2;
  }
  int tuneFirst = 101, tuneLast = 105;
  std::string impostorFile;
  bool list = false;  // the weakest genuine and strongest impostor comparisons
  std::string only;   // one variant's name, or all
  std::string writeTo;  // write each variant's probes there instead of measuring
  compare::MatchParameters parameters;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tuning" && i + 1 < argc) {
      std::sscanf(argv[++i], "%d-%d", &tuneFirst, &tuneLast);
    } else if (arg == "--impostor-scores" && i + 1 < argc) {
      impostorFile = argv[++i];
    } else if (arg == "--write-variants" && i + 1 < argc) {
      writeTo = argv[++i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--variants" && i + 1 < argc) {
      only = argv[++i];
      if (only == "all") only.clear();
    } else if (arg == "--set" && i + 1 < argc) {
      if (!SetParameter(parameters, argv[++i])) {
        std::fprintf(stderr, "unknown parameter %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const compare::MatchTables tables(parameters);

  std::vector<Impression> images;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    int finger = 0, impression = 0;
    if (entry.path().extension() != ".bmp" ||
        std::sscanf(entry.path().filename().c_str(), "%d_%d", &finger, &impression) != 2)
      continue;
    Grey g = ReadBitmap(entry.path());
    if (g.width) images.push_back({finger, impression, std::move(g)});
  }
  std::sort(images.begin(), images.end(), [](const Impression& a, const Impression& b) {
    return a.finger != b.finger ? a.finger < b.finger : a.impression < b.impression;
  });
  std::vector<int> fingers;
  for (const Impression& im : images)
    if (fingers.empty() || fingers.back() != im.finger) fingers.push_back(im.finger);

  if (!writeTo.empty()) return WriteVariants(images, only, writeTo);

  const std::int32_t context = FP_OpenTemplateContext();
  auto prepare = [&](const Grey& g) {
    compare::PreparedTemplate t;
    t.Prepare(InputOf(TemplateRecord(context, g)), tables);
    return t;
  };
  std::map<int, compare::PreparedTemplate> enrolled;
  for (const Impression& im : images)
    if (im.impression == 1) enrolled[im.finger] = prepare(im.image);
  compare::ComparisonWork work;
  auto similarity = [&](const compare::PreparedTemplate& probe, int finger) {
    return static_cast<double>(compare::CompareTemplates(tables, probe, enrolled[finger], work));
  };

  std::printf("fingers tuned on: %d..%d\n", tuneFirst, tuneLast);
  std::printf("%-14s %-8s %5s %5s %7s %7s %7s %7s %7s %6s %7s %8s %7s\n", "probes", "fingers",
              "gen", "imp", "EER%", "FMR100", "FMR1000", "ZeroFMR", "rank-1", "imp2", "EER'%",
              "FMR1000'", "1-AUC%");
  for (const Variant& variant : Variants()) {
    if (!only.empty() && only != variant.name) continue;
    struct Probe {
      int finger;
      int impression;
      std::vector<double> scores;  // against each finger's enrolment, in fingers' order
    };
    std::vector<Probe> probes;
    long minutiaSum = 0, structureSum = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const Impression& im = images[i];
      const compare::PreparedTemplate t =
          prepare(variant.make(im.image, static_cast<unsigned>(i + 1)));
      Probe probe{im.finger, im.impression, {}};
      minutiaSum += t.minutiaCount();
      structureSum += static_cast<long>(t.structures().size());
      for (int f : fingers) probe.scores.push_back(similarity(t, f));
      probes.push_back(std::move(probe));
    }
    const struct {
      const char* name;
      int first, last;
    } groups[] = {{"tuning", tuneFirst, tuneLast}, {"others", 0, 0}, {"all", 0, 1 << 30}};
    for (const auto& group : groups) {
      auto inGroup = [&](int finger) {
        if (group.first == 0 && group.last == 0) return finger < tuneFirst || finger > tuneLast;
        return finger >= group.first && finger <= group.last;
      };
      std::vector<double> genuine, impostor, impostorAll;
      int rankOne = 0;
      for (const Probe& probe : probes) {
        if (!inGroup(probe.finger)) continue;
        for (std::size_t f = 0; f < fingers.size(); ++f) {
          if (!inGroup(fingers[f])) continue;
          const bool same = fingers[f] == probe.finger;
          if (same && probe.impression != 1) genuine.push_back(probe.scores[f]);
          if (!same && probe.impression == 1) impostor.push_back(probe.scores[f]);
          if (!same) impostorAll.push_back(probe.scores[f]);
        }
        if (probe.impression == 1) continue;
        // Rank 1 over the gallery of every finger.
        std::size_t best = 0;
        for (std::size_t f = 1; f < fingers.size(); ++f)
          if (probe.scores[f] > probe.scores[best]) best = f;
        if (fingers[best] == probe.finger) ++rankOne;
      }
      if (genuine.empty() || impostor.empty()) continue;
      if (list && group.last == (1 << 30)) {
        std::vector<std::pair<double, std::string>> weak, strong;
        for (const Probe& probe : probes)
          for (std::size_t f = 0; f < fingers.size(); ++f) {
            const std::string name = std::to_string(probe.finger) + "_" +
                                     std::to_string(probe.impression) + " vs " +
                                     std::to_string(fingers[f]) + "_1";
            if (fingers[f] == probe.finger && probe.impression != 1)
              weak.push_back({probe.scores[f], name});
            else if (fingers[f] != probe.finger)
              strong.push_back({-probe.scores[f], name});
          }
        std::sort(weak.begin(), weak.end());
        std::sort(strong.begin(), strong.end());
        for (std::size_t i = 0; i < 8 && i < weak.size(); ++i)
          std::printf("  genuine  %.4f %s\n", weak[i].first, weak[i].second.c_str());
        for (std::size_t i = 0; i < 5 && i < strong.size(); ++i)
          std::printf("  impostor %.4f %s\n", -strong[i].first, strong[i].second.c_str());
      }
      const Metrics m = MetricsOf(genuine, impostor);
      const Metrics m2 = MetricsOf(genuine, impostorAll);
      std::printf("%-14s %-8s %5zu %5zu %7.2f %7.2f %7.2f %7.2f %7.2f %6zu %7.2f %8.2f %7.3f\n",
                  variant.name, group.name, genuine.size(), impostor.size(), 100 * m.eer,
                  100 * m.fmr100, 100 * m.fmr1000, 100 * m.zeroFmr,
                  100.0 * rankOne / genuine.size(), impostorAll.size(), 100 * m2.eer,
                  100 * m2.fmr1000, 100 * Misordered(genuine, impostorAll));
    }
    // Every similarity's bits, in order: a change of any result shows.
    std::uint64_t digest = 14695981039346656037ull;
    for (const Probe& probe : probes)
      for (double score : probe.scores) {
        const float value = static_cast<float>(score);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b)
          digest = (digest ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ull;
      }
    std::printf("%-14s minutiae %.1f a probe, %.1f with a usable cylinder; digest %016llx\n",
                variant.name, static_cast<double>(minutiaSum) / images.size(),
                static_cast<double>(structureSum) / images.size(),
                static_cast<unsigned long long>(digest));
    std::fflush(stdout);
  }

  if (!impostorFile.empty()) {
    // Every pair of plain images of different fingers, and of their mirror
    // images (new patterns of the same ridge quality), never a mirror
    // against its own finger.
    std::vector<compare::PreparedTemplate> all;
    std::vector<int> owner;
    for (const Impression& im : images) {
      all.push_back(prepare(im.image));
      owner.push_back(im.finger);
      Grey mirror = im.image;
      for (int y = 0; y < mirror.height; ++y)
        std::reverse(&mirror.pixels[static_cast<std::size_t>(y) * mirror.width],
                     &mirror.pixels[static_cast<std::size_t>(y + 1) * mirror.width]);
      all.push_back(prepare(mirror));
      owner.push_back(im.finger);
    }
    std::ofstream out(impostorFile);
    for (std::size_t a = 0; a < all.size(); ++a)
      for (std::size_t b = a + 1; b < all.size(); ++b)
        if (owner[a] != owner[b])
          out << owner[a] << ' ' << owner[b] << ' '
              << compare::CompareTemplates(tables, all[a], all[b], work) << '\n';
  }
  FP_CloseTemplateContext(context);
  return 0;
}
