/*
 * Makes an enrolled code from one or more pictures, and compares a probe with enrolled code files.
 * Both commands read their options before the operands and get 256-byte primary codes from
 * LoadProbeCode; the file written by the first is what the second takes as ENROLLED. Input that
 * cannot be used ends either command through Fail, while a finger that does not enroll or match
 * gives kExitNoMatch.
 */
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kEnrollHelp =
    "usage: ridgekit enroll IMAGE... -o FILE\n"
    "\n"
    "Enrolls one finger. One image is given to the enrollment three times, as the desk\n"
    "program does; several images (impressions of the same finger) once each. Prints\n"
    "the grade (A best to E) and writes the 256-byte enrolled code.\n"
    "\n"
    "  -o, --output FILE  the enrolled code to write\n";

constexpr const char* kMatchHelp =
    "usage: ridgekit match PROBE ENROLLED... [--level N]\n"
    "\n"
    "Compares a probe (an image, or a 256-byte primary code file) with each enrolled\n"
    "code file and prints the result (0 is a match) and the score of each pair.\n"
    "Exit status 0 when at least one pair matches, 1 when none does.\n"
    "\n"
    "  --level N  match level, 1 (default) to 8 strictness, 0, 30 or 40\n";

}  // namespace

int RunEnroll(Arguments& args) {
  if (PrintedHelp(args, kEnrollHelp)) return kExitOk;
  std::string output, error;
  if (!args.Value("-o", output)) args.Value("--output", output);
  std::vector<std::string> images;
  if (!args.Operands(images, error)) return Fail("enroll", error);
  if (images.empty() || output.empty()) return Fail("enroll", "want IMAGE... and -o FILE");

  std::vector<std::vector<std::uint8_t>> codes;
  Progress progress("extract", images.size());
  for (const std::string& image : images) {
    std::uint8_t code[256];
    if (!LoadProbeCode(image, code, error)) return Fail("enroll", error);
    // The buffer is reused for the next picture, so its bytes are copied out here.
    codes.emplace_back(code, code + 256);
    progress.Step();
  }
  std::vector<const std::uint8_t*> samples;
  // The samples only point into codes, which must stay alive and unchanged until EnrollCodes
  // returns.
  for (const auto& code : codes) samples.push_back(code.data());
  std::uint8_t enrolled[256] = {};
  const int result = EnrollCodes(samples, enrolled);
  if (result == FP_ERR_ENROLL_RECORD) return Fail("enroll", "cannot open an enrollment");
  // A successful result is the grade letter itself, in the range A to E, which is why it can be
  // printed as a character below. A result outside that range leaves no output file.
  if (result < FP_GRADE_A || result > FP_GRADE_E) {
    std::printf("enrollment failed: result %d\n", result);
    return kExitNoMatch;
  }
  if (!WriteFile(output, {enrolled, enrolled + 256}, error)) return Fail("enroll", error);
  std::printf("grade %c (%d), enrolled code written to %s\n", static_cast<char>(result), result,
              output.c_str());
  return kExitOk;
}

int RunMatch(Arguments& args) {
  if (PrintedHelp(args, kMatchHelp)) return kExitOk;
  std::string levelText, error;
  long level = 1;
  // This only requires a number; whether the level exists is decided by FP_CodeMatch. Without the
  // option the level stays 1.
  if (args.Value("--level", levelText) && !ParseInt(levelText, level))
    return Fail("match", "--level wants a whole number");
  std::vector<std::string> operands;
  if (!args.Operands(operands, error)) return Fail("match", error);
  if (operands.size() < 2) return Fail("match", "want PROBE and at least one ENROLLED code");

  std::uint8_t probe[256];
  if (!LoadProbeCode(operands[0], probe, error)) return Fail("match", error);
  bool matched = false;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    std::vector<std::uint8_t> enrolled;
    if (!ReadFile(operands[i], enrolled, error)) return Fail("match", error);
    // FP_CodeMatch gets a bare pointer and no length, so a file of another size has to be refused
    // before the call.
    if (enrolled.size() != 256)
      return Fail("match", operands[i] + ": an enrolled code has 256 bytes, this file " +
                               std::to_string(enrolled.size()));
    std::int32_t score = 0;
    const int result =
        FP_CodeMatch(probe, enrolled.data(), static_cast<std::int32_t>(level), &score);
    // These three results mean bad input and end the command at once, though lines for earlier
    // pairs are already printed. Other nonzero results are ordinary non-matches.
    if (result == FP_ERR_PRIMARY_CODE) return Fail("match", operands[0] + ": damaged primary code");
    if (result == FP_ERR_ENROLLED_CODE) return Fail("match", operands[i] + ": damaged enrolled code");
    if (result == FP_ERR_MATCH_LEVEL) return Fail("match", "match level " + levelText + " is not in the table");
    std::printf("%s: result %d, score %d%s\n", operands[i].c_str(), result, score,
                result == 0 ? ", match" : "");
    // One match is enough for the exit status; later pairs that fail do not take it back.
    matched = matched || result == 0;
  }
  return matched ? kExitOk : kExitNoMatch;
}

}  // namespace ridgekit::tool
