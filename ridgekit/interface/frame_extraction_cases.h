// Test support for FP_ExtractFrame: the images it is checked on and what the
// process-wide path (input.bmp, acquisition, FP_GetPrimaryCode, center.bmp,
// the warning handler) gives for each of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/pipeline.h"
#include "ridgekit.h"
#include "testing/working_dir.h"

namespace ridgekit::testing {

// Every real image in testdata/ in the reader's format.
inline std::vector<std::string> RealImageNames() {
  return {"101_1.bmp", "101_2.bmp", "101_3.bmp", "101_6.bmp",      "102_1.bmp",
          "103_1.bmp", "103_5.bmp", "104_1.bmp", "104_3.bmp",      "105_1.bmp",
          "106_1.bmp", "107_1.bmp", "107_3.bmp", "107_5.bmp",      "108_1.bmp",
          "108_5.bmp", "108_8.bmp", "109_1.bmp", "110_1.bmp",      "110_3.bmp",
          "eval/101_4.bmp", "eval/102_2.bmp", "eval/102_3.bmp", "eval/103_2.bmp"};
}

// A named frame: 160,000 pixel bytes in a bitmap file's order (bottom row first).
struct FrameCase {
  std::string name;
  std::vector<std::uint8_t> storedRows;
};

// The rows of an image in the other order.
inline std::vector<std::uint8_t> Flipped(const std::vector<std::uint8_t>& rows, std::size_t width = 400) {
  std::vector<std::uint8_t> out(rows.size());
  const std::size_t height = rows.size() / width;
  for (std::size_t r = 0; r < height; ++r) {
    std::memcpy(out.data() + (height - 1 - r) * width, rows.data() + r * width, width);
  }
  return out;
}

// Damaged and odd frames: flat, black, white, noise, stripes, cut, moved to
// the edge, inverted.
inline std::vector<FrameCase> OddFrames() {
  std::vector<FrameCase> cases;
  auto add = [&](const std::string& name, auto pixel) {
    std::vector<std::uint8_t> rows(160000);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 400; ++x) rows[y * 400 + x] = static_cast<std::uint8_t>(pixel(x, y));
    cases.push_back({name, rows});
  };
  add("uniform128", [](int, int) { return 128; });
  add("black", [](int, int) { return 0; });
  add("white", [](int, int) { return 255; });
  std::uint32_t state = 12345;
  add("noise", [&](int, int) {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  });
  add("horizontalStripes", [](int, int y) { return (y / 4) % 2 ? 40 : 220; });
  add("verticalStripes", [](int x, int) { return (x / 4) % 2 ? 40 : 220; });
  add("rings", [](int x, int y) {
    const int dx = x - 200, dy = y - 200;
    return ((dx * dx + dy * dy) / 60) % 2 ? 30 : 230;
  });
  add("checkerboard", [](int x, int y) { return ((x / 3) + (y / 3)) % 2 ? 0 : 255; });

  const std::vector<std::uint8_t> finger = LoadPixels("101_1.bmp");
  // Stored rows run bottom-up: row index r of the file is frame row 399 - r.
  std::vector<std::uint8_t> top = finger, bottom = finger, edge(160000, 255), corner(160000, 255),
                            inverted = finger;
  for (int r = 0; r < 200; ++r) std::memset(top.data() + r * 400, 255, 400);           // bottom half white
  for (int r = 200; r < 400; ++r) std::memset(bottom.data() + r * 400, 255, 400);      // top half white
  for (int r = 0; r < 400; ++r) {
    const int from = r - 170;  // the finger moved 170 rows up: its top leaves the frame
    if (from >= 0) std::memcpy(edge.data() + r * 400, finger.data() + from * 400, 400);
    for (int x = 0; x < 400; ++x) {
      const int fx = x + 150, fr = r + 150;  // moved down and left
      if (fx < 400 && fr < 400) corner[r * 400 + x] = finger[fr * 400 + fx];
    }
  }
  for (auto& p : inverted) p = static_cast<std::uint8_t>(255 - p);
  cases.push_back({"101_1-topHalf", top});
  cases.push_back({"101_1-bottomHalf", bottom});
  cases.push_back({"101_1-movedUp", edge});
  cases.push_back({"101_1-inCorner", corner});
  cases.push_back({"101_1-inverted", inverted});
  return cases;
}

inline std::vector<FrameCase> RealFrames() {
  std::vector<FrameCase> cases;
  for (const std::string& name : RealImageNames()) cases.push_back({name, LoadPixels(name)});
  return cases;
}

// What one extraction gave.
struct ExtractionOutcome {
  std::int32_t result = 0;
  std::array<std::uint8_t, 256> code{};
  std::vector<std::uint8_t> picture;  // 40,000 bytes, bottom row first; empty when none written
  std::int32_t centreX = 0, centreY = 0;
  bool warning = false;

  bool operator==(const ExtractionOutcome&) const = default;
};

namespace detail {
inline int WarningCount = 0;
inline void CountWarning(const char*, const char*) { ++WarningCount; }
}  // namespace detail

// The process-wide path, in the current working directory (which it changes:
// input.bmp, 200.bmp, center.bmp): the frame acquired from "input.bmp" by
// FP_CatchBlank or, with capture, by a whole FP_CatchFinger capture (a still
// finger is captured on the fourth call), then FP_GetPrimaryCode.
inline ExtractionOutcome ThroughProcessPath(const FrameCase& frame, bool capture) {
  namespace fs = std::filesystem;
  if (!fs::exists("200.bmp")) fs::copy_file(TestDataPath("200.bmp"), "200.bmp");
  fs::remove("center.bmp");
  WriteInputFile(frame.storedRows);
  if (capture) {
    const std::int32_t handle = FP_OpenCapture();
    std::int32_t caught = -1;
    for (int i = 0; i < 4; ++i) caught = FP_CatchFinger(handle);
    FP_CloseCapture(handle);
    if (caught != 0) ADD_FAILURE() << frame.name << ": not captured (" << caught << ")";
  } else {
    FP_CatchBlank();
  }
  ExtractionOutcome out;
  detail::WarningCount = 0;
  FP_SetWarningHandler(detail::CountWarning);
  out.result = FP_GetPrimaryCode(out.code.data());
  FP_SetWarningHandler(nullptr);
  out.warning = detail::WarningCount > 0;
  if (detail::WarningCount > 1) ADD_FAILURE() << frame.name << ": warned twice";
  out.centreX = CentreX;
  out.centreY = CentreY;
  if (fs::exists("center.bmp")) {
    const std::vector<std::uint8_t> file = ReadBytes("center.bmp");
    if (file.size() != 1078 + 40000) ADD_FAILURE() << frame.name << ": center.bmp of " << file.size();
    else out.picture.assign(file.begin() + 1078, file.end());
  }
  return out;
}

// FP_ExtractFrame on the same pixels, in the file's row order or top row
// first (the picture is then turned back to the file's order for comparison).
inline ExtractionOutcome ThroughExtractFrame(const FrameCase& frame, bool bottomUp) {
  const std::vector<std::uint8_t> pixels = bottomUp ? frame.storedRows : Flipped(frame.storedRows);
  ExtractionOutcome out;
  std::vector<std::uint8_t> picture(40000, 0x5A);
  FP_FrameReport report{-7, -7, -7, -7};
  out.result = FP_ExtractFrame(pixels.data(), bottomUp ? FP_FRAME_ROWS_BOTTOM_UP : 0, out.code.data(),
                               picture.data(), &report);
  out.centreX = report.centreX;
  out.centreY = report.centreY;
  out.warning = report.centreWarning != 0;
  if (report.pictureWritten) {
    out.picture = bottomUp ? picture : Flipped(picture, 200);
  } else if (picture != std::vector<std::uint8_t>(40000, 0x5A)) {
    ADD_FAILURE() << frame.name << ": picture changed though none was written";
  }
  return out;
}

}  // namespace ridgekit::testing
