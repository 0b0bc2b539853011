// Minutia types on drawn fingers: dark ridges on a light background with
// ridge endings and bifurcations at known places, through extract, whose
// listing, JSON and ISO and ANSI records must each give every drawn minutia
// its type and its direction.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "records/testing/standard_reader.h"
#include "testing/tool_runner.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

constexpr double kPi = std::numbers::pi;
constexpr int kSide = 400;
constexpr double kCentre = 200;

// A minutia drawn as a point where one ridge more begins in the ring pattern
// (a phase singularity of the ridges' cosine): which side gets the extra ridge
// follows from the charge, and whether the ridge or the valley on the other
// side is the one that stops there, from the pattern's phase at the point.
struct DrawnMinutia {
  double x, y;
  bool ending;
  int charge;               // +1 or -1
  double acrossX, acrossY;  // unit vector across the rings (outwards), fixed once placed

  // The angle of the point around the minutia, in its own frame: 0 along the
  // rings' tangent that turns counter-clockwise on the picture, pi/2 outwards.
  double AngleAt(double px, double py) const {
    const double dx = px - x, dy = py - y;
    return std::atan2(dx * acrossX + dy * acrossY, dx * acrossY - dy * acrossX);
  }
  // Direction as ISO and ANSI define it (an ending's pointing into its ridge,
  // a bifurcation's between its branches): towards the side with the extra
  // ridge. Degrees clockwise on the picture.
  double DirectionX() const { return charge * acrossY; }
  double DirectionY() const { return -charge * acrossX; }
  double DirectionDegrees() const {
    return std::fmod(std::atan2(DirectionY(), DirectionX()) * 180 / kPi + 360, 360);
  }
};

// Concentric rings (a whorl) of the given ridge period around the frame's
// centre, with minutiae on a circle; pixel values 28..228, dark where the
// phase's cosine is negative.
class DrawnWhorl {
 public:
  DrawnWhorl(double period, const std::string& kinds, double radius, double startDegrees)
      : period_(period) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const double a = (startDegrees + 360.0 * static_cast<double>(i) / kinds.size()) * kPi / 180;
      // Alternating charges leave the rings far away as they are.
      minutiae_.push_back({kCentre + radius * std::cos(a), kCentre + radius * std::sin(a),
                           kinds[i] == 'E', i % 2 == 0 ? 1 : -1, 0, 0});
    }
    Place();
  }

  const std::vector<DrawnMinutia>& minutiae() const { return minutiae_; }

  double period() const { return period_; }

  std::uint8_t Grey(double x, double y) const {
    return static_cast<std::uint8_t>(128 + 100 * std::cos(Phase(x, y, -1)));
  }

  // The picture as a binary PGM.
  std::vector<std::uint8_t> Pgm() const {
    const std::string header =
        "P5\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) bytes.push_back(Grey(x, y));
    return bytes;
  }

 private:
  double Phase(double x, double y, int without) const {
    double phase = 2 * kPi * std::hypot(x - kCentre, y - kCentre) / period_;
    for (int i = 0; i < static_cast<int>(minutiae_.size()); ++i)
      if (i != without) phase += minutiae_[i].charge * minutiae_[i].AngleAt(x, y);
    return phase;
  }

  // Moves each minutia across the rings until the side with one ridge fewer
  // (the stem) is a valley for an ending and a ridge for a bifurcation; the
  // others' phases change as it moves, so the minutiae are moved in turns.
  void Place() {
    for (int round = 0; round < 80; ++round) {
      for (int i = 0; i < static_cast<int>(minutiae_.size()); ++i) {
        DrawnMinutia& m = minutiae_[i];
        const double r = std::hypot(m.x - kCentre, m.y - kCentre);
        m.acrossX = (m.x - kCentre) / r;
        m.acrossY = (m.y - kCentre) / r;
        const double stem = m.charge == 1 ? kPi : 0;
        const double wanted = m.ending ? 0 : kPi;  // cosine 1 light, -1 dark
        const double now = m.charge * stem + Phase(m.x, m.y, i);
        const double error = std::remainder(wanted - now, 2 * kPi);
        const double step = error * period_ / (2 * kPi) / 2;
        m.x += step * m.acrossX;
        m.y += step * m.acrossY;
      }
    }
  }

  double period_;
  std::vector<DrawnMinutia> minutiae_;
};

struct Found {
  double x, y, degrees;  // degrees clockwise on the picture
  bool ending;
};

double AngleBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

// The found minutia nearest the drawn one agrees with it within a few pixels
// and 1.5 direction levels.
void ExpectFound(const DrawnMinutia& drawn, const std::vector<Found>& found,
                 const std::string& what) {
  const Found* nearest = nullptr;
  double best = 1e9;
  for (const Found& f : found) {
    const double d = std::hypot(f.x - drawn.x, f.y - drawn.y);
    if (d < best) {
      best = d;
      nearest = &f;
    }
  }
  const std::string where = what + ": drawn " + (drawn.ending ? "ending" : "bifurcation") +
                            " at (" + std::to_string(drawn.x) + ", " + std::to_string(drawn.y) +
                            ")";
  ASSERT_TRUE(nearest && best <= 6) << where << " not found (nearest " << best << " px)";
  EXPECT_EQ(nearest->ending, drawn.ending) << where;
  EXPECT_LE(AngleBetween(nearest->degrees, drawn.DirectionDegrees()), 33.75)
      << where << ": direction " << nearest->degrees << ", drawn " << drawn.DirectionDegrees();
}

std::vector<Found> FromJson(const std::string& out) {
  std::vector<Found> found;
  const nlohmann::json document = nlohmann::json::parse(out);
  for (const auto& m : document["images"][0]["minutiae"]) {
    const std::string type = m["type"];
    EXPECT_TRUE(type == "ending" || type == "bifurcation") << type;
    found.push_back(
        {m["x"].get<double>(), m["y"].get<double>(), m["degrees"].get<double>(), type == "ending"});
  }
  return found;
}

std::vector<Found> FromListing(const std::string& out) {
  std::vector<Found> found;
  const std::regex line(R"(x +(\d+) +y +(\d+) +direction +\d+ \( *([\d.]+) degrees\) +(\w+))");
  std::istringstream lines(out);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    EXPECT_TRUE(m[4] == "ending" || m[4] == "bifurcation") << text;
    found.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), m[4] == "ending"});
  }
  return found;
}

// A record's minutiae, their angles (counter-clockwise) turned clockwise.
std::vector<Found> FromRecord(const std::string& file, Standard standard) {
  StandardRecord record;
  const std::string error = ReadStandardRecord(ReadBytes(file), standard, record);
  EXPECT_EQ(error, "") << file;
  std::vector<Found> found;
  if (!error.empty()) return found;
  for (const StandardMinutia& m : record.views.at(0).minutiae) {
    EXPECT_TRUE(m.type == 1 || m.type == 2) << file << ": type bits " << m.type;
    found.push_back({static_cast<double>(m.x), static_cast<double>(m.y),
                     std::fmod(360 - m.Degrees(standard), 360), m.type == 1});
  }
  return found;
}

struct WhorlCase {
  double period;
  const char* kinds;  // E a ridge ending, B a bifurcation, going clockwise
  double radius, startDegrees;
};

void PrintTo(const WhorlCase& c, std::ostream* out) {
  *out << "period " << c.period << ", " << c.kinds << " at radius " << c.radius << " from "
       << c.startDegrees << " degrees";
}

class DrawnMinutiae : public WorkingDirTest, public ::testing::WithParamInterface<WhorlCase> {};

// The picture shows what was meant: a ridge period behind an ending lies the
// valley that forks around it and before it its own dark ridge; behind a
// bifurcation its dark stem and before it the valley between its branches.
void ExpectDrawnAsMeant(const DrawnWhorl& whorl, const DrawnMinutia& m) {
  const double d = whorl.period();
  const int behind = whorl.Grey(m.x - d * m.DirectionX(), m.y - d * m.DirectionY());
  const int before = whorl.Grey(m.x + d * m.DirectionX(), m.y + d * m.DirectionY());
  const int light = 128 + 80, dark = 128 - 80;
  if (m.ending) {
    EXPECT_GT(behind, light) << m.x << ", " << m.y;
    EXPECT_LT(before, dark) << m.x << ", " << m.y;
  } else {
    EXPECT_LT(behind, dark) << m.x << ", " << m.y;
    EXPECT_GT(before, light) << m.x << ", " << m.y;
  }
}

TEST_P(DrawnMinutiae, EveryOutputGivesEachItsTypeAndDirection) {
  const WhorlCase& c = GetParam();
  const DrawnWhorl whorl(c.period, c.kinds, c.radius, c.startDegrees);
  for (const DrawnMinutia& drawn : whorl.minutiae()) ExpectDrawnAsMeant(whorl, drawn);
  WriteBytes("whorl.pgm", whorl.Pgm());
  const ToolRun listing = RunTool("extract whorl.pgm");
  ASSERT_EQ(listing.status, 0) << listing.out << listing.err;
  const ToolRun json = RunTool("extract whorl.pgm --json --iso whorl.iso --ansi whorl.ansi");
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  const std::vector<Found> outputs[] = {FromListing(listing.out), FromJson(json.out),
                                        FromRecord("whorl.iso", Standard::kIso),
                                        FromRecord("whorl.ansi", Standard::kAnsi)};
  const char* names[] = {"listing", "JSON", "ISO record", "ANSI record"};
  for (int k = 0; k < 4; ++k)
    for (const DrawnMinutia& drawn : whorl.minutiae()) ExpectFound(drawn, outputs[k], names[k]);
}

// The template's minutiae, from its JSON listing and from its ISO record (angles
// counter-clockwise, turned clockwise).
std::vector<Found> FromTemplateJson(const std::string& out) {
  std::vector<Found> found;
  const nlohmann::json document = nlohmann::json::parse(out);
  for (const auto& m : document["images"][0]["template"]["minutiae"]) {
    const std::string type = m["type"];
    EXPECT_TRUE(type == "ending" || type == "bifurcation") << type;
    found.push_back({m["x"].get<double>(), m["y"].get<double>(),
                     std::fmod(360 - m["angle"].get<double>(), 360), type == "ending"});
  }
  return found;
}

TEST_P(DrawnMinutiae, TheTemplateGivesEachItsTypeAndDirection) {
  const WhorlCase& c = GetParam();
  const DrawnWhorl whorl(c.period, c.kinds, c.radius, c.startDegrees);
  WriteBytes("whorl.pgm", whorl.Pgm());
  const ToolRun run = RunTool("extract whorl.pgm --json --template whorl.tpl");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<Found> outputs[] = {FromTemplateJson(run.out),
                                        FromRecord("whorl.tpl", Standard::kIso)};
  const char* names[] = {"template listing", "template record"};
  for (int k = 0; k < 2; ++k)
    for (const DrawnMinutia& drawn : whorl.minutiae()) ExpectFound(drawn, outputs[k], names[k]);
}

INSTANTIATE_TEST_SUITE_P(
    Whorls, DrawnMinutiae,
    ::testing::Values(WhorlCase{9, "EBEB", 55, 20}, WhorlCase{9, "EEBB", 55, 20},
                      WhorlCase{10, "BEBEBE", 60, 20}, WhorlCase{9, "BBEE", 65, 110},
                      WhorlCase{8, "EBEBEB", 75, 45}),
    [](const ::testing::TestParamInfo<WhorlCase>& info) {
      return "Period" + std::to_string(static_cast<int>(info.param.period)) + info.param.kinds;
    });

}  // namespace
}  // namespace ridgekit::tool
