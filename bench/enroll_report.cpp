// Enrollment over a folder of reader images named <finger>_<impression>.bmp.
// Not a test; run it by hand: enroll_report DIR
//
// For every finger: the session of three calls with the first impression's
// code (as the desk program enrolls), the session of impressions 1, 2 and 3,
// every session of three different impressions, and one session fed all
// impressions in order until it grades.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "enroll_handles.h"
#include "ridgekit.h"

namespace fs = std::filesystem;
using namespace ridgekit;

namespace {

using Code = std::vector<std::uint8_t>;

// The primary code of one image put on the reader; a capture that never
// completes is reported as its last polling result.
int ExtractImage(const fs::path& image, Code& code) {
  // The relative name lands in the scratch directory main has made current; each image replaces
  // the one before it.
  fs::copy_file(image, "input.bmp", fs::copy_options::overwrite_existing);
  const std::int32_t capture = FP_OpenCapture();
  std::int32_t caught = -1;
  // Starting from -1 forces at least one poll; the loop then ends at the first 0 or after 20
  // calls.
  for (int call = 0; call < 20 && caught != 0; ++call) caught = FP_CatchFinger(capture);
  FP_CloseCapture(capture);
  if (caught != 0) return caught;
  code.assign(FP_CODE_SIZE, 0);
  // The call takes no capture handle, only the output buffer, so it must follow the capture of
  // this same image before another one is acquired.
  return FP_GetPrimaryCode(code.data());
}

enum class Outcome { kGraded, kUngraded, kNoAgreement, kTooFewShared, kOther };

struct Session {
  std::int32_t result = FP_NEED_MORE_SAMPLES;
  int calls = 0;
  Outcome outcome = Outcome::kOther;
};

bool IsGrade(std::int32_t r) { return r >= FP_GRADE_A && r <= FP_GRADE_E; }

// One session over the codes in order, stopping at the first grade.
Session Enroll(const std::vector<const Code*>& codes) {
  Session session;
  const std::int32_t handle = FP_OpenEnroll(0);
  std::uint8_t enrolled[FP_CODE_SIZE];
  std::memset(enrolled, 0xEE, sizeof enrolled);
  for (const Code* code : codes) {
    session.result = FP_Enroll(handle, code->data(), enrolled);
    ++session.calls;
    // Stopping here makes calls include the grading call: a grade on the third sample gives calls
    // = 3, even if more codes follow.
    if (IsGrade(session.result)) break;
  }
  // The record belongs to the open handle, so everything needed from it is read before
  // FP_CloseEnroll below.
  const EnrollmentRecord& record = *ResolveEnrollHandle(handle);
  int graded = 0;
  // The sum serves only as a flag: nonzero tells that the grading step has run, which separates
  // kTooFewShared from kNoAgreement.
  for (std::uint8_t count : record.levelCounts) graded += count;
  // The order matters: a grade is tested before the consolidated flag, so kUngraded means
  // consolidated without a grade. A result that fits no branch leaves the outcome at kOther.
  if (IsGrade(session.result)) {
    session.outcome = Outcome::kGraded;
  } else if (record.consolidated) {
    session.outcome = Outcome::kUngraded;
  } else if (session.result == FP_NEED_MORE_SAMPLES) {
    // The grading step runs only once two samples agree.
    session.outcome = graded ? Outcome::kTooFewShared : Outcome::kNoAgreement;
  }
  FP_CloseEnroll(handle);
  return session;
}

// The text doubles as the key of the tallies in main, so sessions with equal text are counted
// together. A grade is its own character code and prints as one letter; other results print as
// decimal numbers.
std::string Describe(const Session& s) {
  if (IsGrade(s.result)) return std::string(1, static_cast<char>(s.result));
  if (s.outcome == Outcome::kUngraded) return "consolidated, no grade";
  return std::to_string(s.result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: enroll_report DIR\n");
    return 2;
  }
  // Both maps go from finger to impression. Their sorted keys, not the directory's listing order,
  // decide the order in which fingers are reported and samples enrolled.
  std::map<int, std::map<int, Code>> fingers;
  std::map<int, std::map<int, int>> failures;
  // Made absolute before the working directory changes, or a relative DIR would be looked up
  // inside the scratch directory.
  const fs::path dir = fs::absolute(argv[1]);
  const fs::path scratch = fs::temp_directory_path() / "enroll-report";
  fs::create_directories(scratch);
  fs::copy_file(fs::path(RIDGEKIT_TESTDATA_DIR) / "200.bmp", scratch / "200.bmp",
                fs::copy_options::overwrite_existing);
  fs::current_path(scratch);
  for (const auto& entry : fs::directory_iterator(dir)) {
    int finger = 0, impression = 0;
    // A name like 101_2.bmp gives finger 101, impression 2; files with another extension or
    // without two numbers are skipped.
    if (entry.path().extension() != ".bmp" ||
        std::sscanf(entry.path().stem().c_str(), "%d_%d", &finger, &impression) != 2)
      continue;
    Code code;
    const int result = ExtractImage(entry.path(), code);
    if (result == 0) {
      fingers[finger][impression] = code;
    } else {
      failures[finger][impression] = result;
    }
  }

  std::map<std::string, int> sameCode, differentImpressions;
  std::map<Outcome, int> outcomes;
  int triples = 0;
  for (auto& [finger, impressions] : fingers) {
    std::printf("finger %d:", finger);
    for (const auto& [impression, result] : failures[finger])
      std::printf(" (impression %d not extracted: %d)", impression, result);
    // The lowest-numbered impression that was extracted, which need not be number 1. A finger
    // enters the map only with a code, so begin() is valid here.
    const Code& first = impressions.begin()->second;
    const Session same = Enroll({&first, &first, &first});
    ++sameCode[Describe(same)];
    std::printf(" same code x3 %s;", Describe(same).c_str());
    // Checking count first keeps operator[] from inserting empty codes for absent impressions,
    // which would then join the sessions below.
    if (impressions.count(1) && impressions.count(2) && impressions.count(3)) {
      const Session s = Enroll({&impressions[1], &impressions[2], &impressions[3]});
      std::printf(" impressions 1,2,3 %s;", Describe(s).c_str());
    }
    // Pointers into the map's nodes stay valid because no impression is added or removed while
    // they are in use.
    std::vector<const Code*> all;
    for (const auto& [impression, code] : impressions) all.push_back(&code);
    int graded = 0, count = 0;
    // With a < b < c each set of three is tried once, in ascending impression order: 8 impressions
    // give 56 sessions, and fewer than 3 give none.
    for (std::size_t a = 0; a < all.size(); ++a)
      for (std::size_t b = a + 1; b < all.size(); ++b)
        for (std::size_t c = b + 1; c < all.size(); ++c) {
          const Session s = Enroll({all[a], all[b], all[c]});
          ++differentImpressions[Describe(s)];
          ++outcomes[s.outcome];
          ++count;
          if (s.outcome == Outcome::kGraded) ++graded;
        }
    triples += count;
    const Session sequence = Enroll(all);
    std::printf(" triples graded %d/%d; all in order: %s after %d calls\n", graded, count,
                Describe(sequence).c_str(), sequence.calls);
  }
  std::printf("\nsame code three times:");
  for (const auto& [grade, n] : sameCode) std::printf(" %s %d", grade.c_str(), n);
  std::printf("\nthree different impressions, %d sessions:", triples);
  for (const auto& [grade, n] : differentImpressions) std::printf(" [%s] %d", grade.c_str(), n);
  // Sessions that ended as kOther are in the total and the bracketed tallies but not in these four
  // counts, so the four can add up to less than the total.
  std::printf(
      "\n  consolidated with a grade %d, without a grade %d; not consolidated: no two "
      "samples at 300 %d, fewer than 3 shared minutiae or no fit %d\n",
      outcomes[Outcome::kGraded], outcomes[Outcome::kUngraded], outcomes[Outcome::kNoAgreement],
      outcomes[Outcome::kTooFewShared]);
  return 0;
}
