#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "extract/feature_code.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kHelp =
    "usage: ridgekit extract IMAGE... [--json] [--code FILE] [--xyt FILE] [--overlay PNG]\n"
    "                                 [--dpi N]\n"
    "\n"
    "Runs the reader's preprocessing and the extraction on each image (converted first\n"
    "when it is not in the reader's format) and prints the result and the minutiae.\n"
    "Coordinates are frame pixels (400x400, row 0 at the top); directions are given in\n"
    "16 levels of 22.5 degrees counted clockwise on the image from the +x direction.\n"
    "\n"
    "  --json         one JSON object per image instead of text\n"
    "  --code FILE    write the 256-byte primary code (one image only)\n"
    "  --xyt FILE     write the minutiae as 'x y theta' lines, theta in degrees counted\n"
    "                 counter-clockwise (one image only)\n"
    "  --overlay PNG  draw the minutiae and the core point over the image (one image only)\n"
    "  --dpi N        the images' resolution, rescaled to 500 dpi\n";

constexpr int kWindowHalf = 111;  // working-window pixel (0, 0) lies 111 pixels up-left of the core

struct Minutia {
  int x, y, direction;  // frame pixels; 16 levels
};

std::vector<Minutia> CodeMinutiae(const Extraction& e) {
  std::vector<Minutia> minutiae;
  if (e.result != 0) return minutiae;
  std::uint8_t plain[kCodeSize];
  std::memcpy(plain, e.code, kCodeSize);
  if (DecodeFeatureCode(plain, PrimaryCodeKey, kCodeWindowSize, kCodeWindowSize) != 0) return minutiae;
  const int left = e.centreX - kWindowHalf, top = e.centreY - kWindowHalf;
  for (int i = 0; i < plain[kCodeCount]; ++i) {
    const std::uint8_t* t = plain + kCodeTriples + 3 * i;
    minutiae.push_back({left + t[0], top + t[1], t[2]});
  }
  return minutiae;
}

void PrintJson(const std::string& file, const Extraction& e, const std::vector<Minutia>& minutiae) {
  std::printf("{\"file\":%s,\"result\":%d", JsonString(file).c_str(), e.result);
  if (!e.warning.empty()) std::printf(",\"warning\":%s", JsonString(e.warning).c_str());
  if (e.result == 0) {
    std::printf(",\"centre\":{\"x\":%d,\"y\":%d},\"minutiae\":[", e.centreX, e.centreY);
    for (std::size_t i = 0; i < minutiae.size(); ++i) {
      const Minutia& m = minutiae[i];
      std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"degrees\":%.1f}", i ? "," : "", m.x, m.y,
                  m.direction, m.direction * 22.5);
    }
    std::printf("]");
  }
  std::printf("}\n");
}

void PrintText(const std::string& file, const Extraction& e, const std::vector<Minutia>& minutiae) {
  if (e.result != 0) {
    std::printf("%s: result %d, no code\n", file.c_str(), e.result);
    return;
  }
  std::printf("%s: result 0, centre (%d, %d), %zu minutiae\n", file.c_str(), e.centreX, e.centreY,
              minutiae.size());
  if (!e.warning.empty()) std::printf("  warning: %s\n", e.warning.c_str());
  for (const Minutia& m : minutiae)
    std::printf("  x %3d  y %3d  direction %2d (%5.1f degrees)\n", m.x, m.y, m.direction,
                m.direction * 22.5);
}

bool WriteXyt(const std::string& path, const std::vector<Minutia>& minutiae, std::string& error) {
  std::string text;
  for (const Minutia& m : minutiae) {
    const double theta = std::fmod(360.0 - m.direction * 22.5, 360.0);
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %.0f\n", m.x, m.y, std::floor(theta));
    text += line;
  }
  return WriteFile(path, {text.begin(), text.end()}, error);
}

// The picture as the reader saw it, in colour, with the minutiae (red circles
// and direction strokes) and the core point (green cross).
bool WriteOverlay(const std::string& path, const Extraction& e, const std::vector<Minutia>& minutiae,
                  std::string& error) {
  constexpr int side = 400;
  std::vector<std::uint8_t> rgb(side * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::uint8_t g = e.storedRows[(side - 1 - y) * side + x];
      std::uint8_t* p = &rgb[(y * side + x) * 3];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(128 + g / 2);  // lightened for contrast
    }
  auto plot = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= side || y >= side) return;
    std::uint8_t* p = &rgb[(y * side + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (const Minutia& m : minutiae) {
    for (int a = 0; a < 64; ++a) {
      const double t = a * 2 * M_PI / 64;
      plot(m.x + static_cast<int>(std::lround(4 * std::cos(t))),
           m.y + static_cast<int>(std::lround(4 * std::sin(t))), 220, 0, 0);
    }
    const double angle = m.direction * 22.5 * M_PI / 180;  // clockwise on the image
    for (int s = 4; s <= 14; ++s)
      plot(m.x + static_cast<int>(std::lround(s * std::cos(angle))),
           m.y + static_cast<int>(std::lround(s * std::sin(angle))), 220, 0, 0);
  }
  if (e.result == 0) {
    for (int d = -7; d <= 7; ++d) {
      plot(e.centreX + d, e.centreY, 0, 170, 0);
      plot(e.centreX, e.centreY + d, 0, 170, 0);
    }
    const int left = e.centreX - kWindowHalf, top = e.centreY - kWindowHalf;
    for (int i = 0; i < 224; ++i) {
      plot(left + i, top, 40, 80, 220);
      plot(left + i, top + 223, 40, 80, 220);
      plot(left, top + i, 40, 80, 220);
      plot(left + 223, top + i, 40, 80, 220);
    }
  }
  if (!stbi_write_png(path.c_str(), side, side, 3, rgb.data(), side * 3)) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace

int RunExtract(Arguments& args) {
  if (PrintedHelp(args, kHelp)) return kExitOk;
  const bool json = args.Flag("--json");
  std::string codePath, xytPath, overlayPath, dpiText, error;
  args.Value("--code", codePath);
  args.Value("--xyt", xytPath);
  args.Value("--overlay", overlayPath);
  double dpi = 0;
  if (args.Value("--dpi", dpiText) && (!ParseDouble(dpiText, dpi) || dpi < 50 || dpi > 5000))
    return Fail("extract", "--dpi wants a resolution from 50 to 5000");
  std::vector<std::string> images;
  if (!args.Operands(images, error)) return Fail("extract", error);
  if (images.empty()) return Fail("extract", "want at least one IMAGE");
  const bool single = !codePath.empty() || !xytPath.empty() || !overlayPath.empty();
  if (single && images.size() != 1)
    return Fail("extract", "--code, --xyt and --overlay take one IMAGE");

  int status = kExitOk;
  Progress progress("extract", images.size());
  for (const std::string& image : images) {
    Extraction e;
    if (!ExtractImage(image, dpi, e, error)) {
      status = Fail("extract", error);
      progress.Step();
      continue;
    }
    const std::vector<Minutia> minutiae = CodeMinutiae(e);
    if (json) {
      PrintJson(image, e, minutiae);
    } else {
      PrintText(image, e, minutiae);
    }
    if (e.result != 0 && status == kExitOk) status = kExitNoMatch;
    if (!codePath.empty() && e.result == 0 &&
        !WriteFile(codePath, {e.code, e.code + kCodeSize}, error))
      status = Fail("extract", error);
    if (!xytPath.empty() && !WriteXyt(xytPath, minutiae, error)) status = Fail("extract", error);
    if (!overlayPath.empty() && !WriteOverlay(overlayPath, e, minutiae, error))
      status = Fail("extract", error);
    progress.Step();
  }
  return status;
}

}  // namespace ridgekit::tool
