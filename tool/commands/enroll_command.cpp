// ridgekit enroll: an enrolled code from one or several impressions.
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/command.h"
#include "file_access.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kEnrollDescription =
    "Enrolls one finger. One image is given to the enrollment three times, as the desk\n"
    "program does; several images (impressions of the same finger) once each. A 256-byte\n"
    "file is taken as a primary code instead of an image. Prints the grade (A best to E)\n"
    "and writes the 256-byte enrolled code ('-o -': standard output).\n"
    "Exit status 0 enrolled; 1 not enrolled: an impression gave no code, or the\n"
    "enrollment no grade (nothing is written); 2 an error: an impression could not be\n"
    "read (the others are still read and reported), the code not written.";

struct EnrollOptions {
  std::vector<std::string> images;
  std::string output;
  imaging::ImageOptions image;
  bool json = false;
};

int Enroll(const EnrollOptions& o) {
  RunReport report("enroll", o.json);
  // Keys are looked up on each use: adding one may move the others.
  report["images"] = Json::array();
  if (o.output == "-") SendReportToStandardError();
  if (o.images.empty() || o.output.empty())
    return report.Finish(kExitError, "want IMAGE... and -o FILE");

  std::vector<std::vector<std::uint8_t>> codes;
  bool unreadable = false, noCode = false;
  Progress progress("extract", o.images.size());
  for (const std::string& image : o.images) {
    std::uint8_t code[256];
    std::string error, warning;
    Json entry{{"file", image}};
    const ProbeRead read = ReadProbeCode(image, o.image, code, error, &warning);
    if (read == ProbeRead::kCode) {
      codes.emplace_back(code, code + 256);
    } else {
      // Every impression is read, so that each failure is reported.
      Fail("enroll", error);
      entry["error"] = error;
      (read == ProbeRead::kNoCode ? noCode : unreadable) = true;
    }
    if (!warning.empty()) {
      entry["warning"] = warning;
      if (!o.json) Warn("enroll", image, warning);
    }
    report["images"].push_back(entry);
    progress.Step();
  }
  if (unreadable) return report.Finish(kExitError);
  // An impression without a code is a finger the reader did not take: no
  // grade, as when the enrollment refuses the codes.
  if (noCode) return report.Finish(kExitNoMatch);

  std::vector<const std::uint8_t*> samples;
  for (const auto& code : codes) samples.push_back(code.data());
  std::uint8_t enrolled[256] = {};
  const int result = EnrollCodes(samples, enrolled);
  report["result"] = result;
  report["reason"] = Reason(result, Operation::kEnroll);
  if (result == FP_ERR_ENROLL_RECORD) return report.Finish(kExitError, "cannot open an enrollment");
  if (result < FP_GRADE_A || result > FP_GRADE_E) {
    if (!o.json)
      std::fprintf(ReportStream(), "enrollment failed: result %d: %s\n", result,
                   Reason(result, Operation::kEnroll).c_str());
    return report.Finish(kExitNoMatch);
  }
  std::string error;
  if (!imaging::WriteFile(o.output, {enrolled, enrolled + 256}, error))
    return report.Finish(kExitError, error);
  report["grade"] = std::string(1, static_cast<char>(result));
  report["output"] = o.output;
  if (!o.json)
    std::fprintf(ReportStream(), "grade %c (%d), enrolled code written to %s\n",
                 static_cast<char>(result), result, o.output.c_str());
  return report.Finish(kExitOk);
}

}  // namespace

Command AddEnrollCommand(CLI::App& parent) {
  auto o = std::make_shared<EnrollOptions>();
  CLI::App* app = parent.add_subcommand("enroll", "enrolled code from one or several impressions");
  app->footer(kEnrollDescription);
  app->add_option("IMAGE", o->images, "impressions of one finger (images or primary code files)");
  app->add_option("-o,--output", o->output, "the enrolled code to write")->type_name("FILE");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Enroll(*o); }};
}

}  // namespace ridgekit::tool
