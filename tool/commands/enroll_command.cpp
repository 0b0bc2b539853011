// ridgekit enroll: an enrolled code from one or several impressions.
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/command.h"
#include "file_access.h"
#include "library/enrollment.h"
#include "library/extraction.h"
#include "library/template_files.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Reads every impression into a primary code, a finger template or both, then joins what was read
// into one enrolled code and one multi-view template record. Which of the two is made depends only
// on which output names are filled in. The loop over the impressions collects failures instead of
// stopping, and the exit status is settled after it. Enrollment and the joining of views both come
// before the first file is written, so a failure in either leaves no output behind.
constexpr const char* kEnrollDescription =
    "Enrolls one finger. One image is given to the enrollment three times, as the desk\n"
    "program does; several images (impressions of the same finger) once each. A 256-byte\n"
    "file is taken as a primary code instead of an image. Prints the grade (A best to E)\n"
    "and writes the 256-byte enrolled code ('-o -': standard output).\n"
    "Exit status 0 enrolled; 1 not enrolled: an impression gave no code, or the\n"
    "enrollment no grade (nothing is written); 2 an error: an impression could not be\n"
    "read (the others are still read and reported), the code not written.\n"
    "\n"
    "--template FILE also writes the finger's template for 'match --matcher templates'\n"
    "and 'identify --matcher templates' (with it, -o may be left out): each impression's\n"
    "whole-finger template (an image's extracted as extract --template does; a template\n"
    "record, such as an extract --template or import --template file, taken as it is),\n"
    "all kept, in one ISO/IEC 19794-2:2005 record with a finger view an impression, view\n"
    "numbers 0, 1, ... in the order given (at most 16 views); a finger of several views\n"
    "compares by its best pair of views. One impression gives a record of one view,\n"
    "byte for byte the extract --template file. An impression without a template counts\n"
    "as one without a code; nothing is written unless every file asked for can be.";

// An empty output or templateOutput means that file was not asked for; Enroll derives wantCode and
// wantTemplate from this.
struct EnrollOptions {
  std::vector<std::string> images;
  std::string output, templateOutput;
  imaging::ImageOptions image;
  bool json = false;
};

// One impression read for both files: its code and its template. Returns
// the entry's failure (kCode when both came).
ProbeRead ReadBoth(const std::string& image, const imaging::ImageOptions& options, bool wantCode,
                   std::uint8_t code[256], FingerRecord& finger, std::string& error,
                   std::string& warning) {
  Extraction extraction;
  bool fromImage = false;
  const TemplateRead read =
      ReadFingerTemplate(image, options, finger, error, &extraction, &fromImage);
  // An unreadable file is told apart first, because the tests below would otherwise count it as an
  // impression without a code.
  if (read == TemplateRead::kUnreadable) return ProbeRead::kUnreadable;
  // With only the template wanted, an image and a template record serve equally well and code is
  // left unfilled. A missing template is reported as kNoCode, which leads to exit status 1.
  if (!wantCode) return read == TemplateRead::kTemplate ? ProbeRead::kCode : ProbeRead::kNoCode;
  // Reached only when a code is wanted. A record has no picture to take one from, so it counts as
  // unreadable and the run ends with 2 rather than 1.
  if (!fromImage) {
    error = imaging::DisplayName(image) + ": a template record holds no code: -o needs images";
    return ProbeRead::kUnreadable;
  }
  // Copied before the template test, so that the warning is also reported for an image that gave
  // no template.
  warning = extraction.warning;
  if (read != TemplateRead::kTemplate) return ProbeRead::kNoCode;
  return CodeOfExtraction(image, extraction, code, error);
}

int Enroll(const EnrollOptions& o) {
  RunReport report("enroll", o.json);
  // Keys are looked up on each use: adding one may move the others.
  report["images"] = Json::array();
  // From here on these two flags steer the run: which reader is called, what is collected and
  // which files are written.
  const bool wantCode = !o.output.empty(), wantTemplate = !o.templateOutput.empty();
  // Comes before the argument checks, so that their messages already go to standard error when an
  // output is piped.
  if (o.output == "-" || o.templateOutput == "-") SendReportToStandardError();
  if (o.images.empty() || (!wantCode && !wantTemplate))
    return report.Finish(kExitError, "want IMAGE... and -o FILE");
  if (o.output == "-" && o.templateOutput == "-")
    return report.Finish(kExitError, "only one of -o and --template can be standard output");

  std::vector<std::vector<std::uint8_t>> codes;
  std::vector<FingerRecord> fingers;
  bool unreadable = false, noCode = false;
  Progress progress("extract", o.images.size());
  for (const std::string& image : o.images) {
    // Not initialised: the bytes are used only after a kCode result, and only when a code was
    // wanted.
    std::uint8_t code[256];
    std::string error, warning;
    Json entry{{"file", image}};
    FingerRecord finger;
    const ProbeRead read = wantTemplate
                               ? ReadBoth(image, o.image, wantCode, code, finger, error, warning)
                               : ReadProbeCode(image, o.image, code, error, &warning);
    // codes and fingers grow in the order the images were given, which sets the order of the
    // samples and of the joined views.
    if (read == ProbeRead::kCode) {
      if (wantCode) codes.emplace_back(code, code + 256);
      if (wantTemplate) fingers.push_back(std::move(finger));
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
  // Tested before noCode, so a run with one unreadable file and one without a code ends as an
  // error, not as a refusal.
  if (unreadable) return report.Finish(kExitError);
  // An impression without a code is a finger the reader did not take: no
  // grade, as when the enrollment refuses the codes.
  if (noCode) return report.Finish(kExitNoMatch);

  std::uint8_t enrolled[256] = {};
  int result = 0;
  if (wantCode) {
    std::vector<const std::uint8_t*> samples;
    // These pointers lead into the vectors held by codes, so codes must not change until
    // EnrollCodes has returned.
    for (const auto& code : codes) samples.push_back(code.data());
    result = EnrollCodes(samples, enrolled);
    report["result"] = result;
    report["reason"] = Reason(result, Operation::kEnroll);
    if (result == FP_ERR_ENROLL_RECORD)
      return report.Finish(kExitError, "cannot open an enrollment");
    // A grade is its own letter's character code, so this range test separates grades from failure
    // results. A result of 66, for example, is printed below as "grade B (66)".
    if (result < FP_GRADE_A || result > FP_GRADE_E) {
      if (!o.json)
        std::fprintf(ReportStream(), "enrollment failed: result %d: %s\n", result,
                     Reason(result, Operation::kEnroll).c_str());
      return report.Finish(kExitNoMatch);
    }
  }
  std::string error;
  FingerRecord joined;
  // Done before the enrolled code is written, so that views which cannot be joined leave no file
  // at all.
  if (wantTemplate && !JoinViews(fingers, joined, error))
    return report.Finish(kExitError, "cannot write the template: " + error);
  if (wantCode) {
    if (!imaging::WriteFile(o.output, {enrolled, enrolled + 256}, error))
      return report.Finish(kExitError, error);
    report["grade"] = std::string(1, static_cast<char>(result));
    report["output"] = o.output;
    if (!o.json)
      std::fprintf(ReportStream(), "grade %c (%d), enrolled code written to %s\n",
                   static_cast<char>(result), result, o.output.c_str());
  }
  if (wantTemplate) {
    if (!imaging::WriteFile(o.templateOutput, joined.bytes, error))
      return report.Finish(kExitError, error);
    report["template"] = o.templateOutput;
    report["views"] = joined.views;
    if (!o.json)
      std::fprintf(ReportStream(), "template of %d finger view%s written to %s\n", joined.views,
                   joined.views == 1 ? "" : "s", o.templateOutput.c_str());
  }
  return report.Finish(kExitOk);
}

}  // namespace

// The callback shares ownership of the options that the parser fills, so they are still there when
// Enroll runs after parsing.
Command AddEnrollCommand(CLI::App& parent) {
  auto o = std::make_shared<EnrollOptions>();
  CLI::App* app = parent.add_subcommand("enroll", "enrolled code from one or several impressions");
  app->footer(kEnrollDescription);
  app->add_option("IMAGE", o->images, "impressions of one finger (images or primary code files)");
  app->add_option("-o,--output", o->output, "the enrolled code to write")->type_name("FILE");
  app->add_option("--template", o->templateOutput,
                  "also write the finger's template: every impression's, one finger view each")
      ->type_name("FILE");
  AddImageOptions(app, o->image);
  app->add_flag("--json", o->json, "report as one JSON document");
  return {app, [o] { return Enroll(*o); }};
}

}  // namespace ridgekit::tool
