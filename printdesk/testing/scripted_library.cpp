// Stands in for the fingerprint library in the command tests: its answers
// follow a script the test sets through the Script_* exports, and it keeps a
// log of the calls it received, the handles still open and the misuses it saw.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kEnrollHandle = 0x4E01;
constexpr std::int32_t kCaptureHandle = 0x4C01;
constexpr std::int32_t kNoFinger = -1;
// The real library's answer while a capture is in progress: a quality word.
constexpr std::int32_t kInProgress = std::int16_t(0x8080);
constexpr std::int32_t kBadHandle = -2;
constexpr std::int32_t kBadEnrollRecord = -21;
constexpr std::int32_t kBadMatchLevel = -24;
constexpr std::int32_t kNeedMoreSamples = -32;
constexpr int kCodeSize = 256;
constexpr int kEnrollCallsPerSample = 3;

using WarningHandler = void (*)(const char* caption, const char* text);

struct Script {
  bool enrollOpenFails = false;
  bool captureOpenFails = false;
  int samplesPerCapture = 1;  // FP_CatchFinger gives 0 at every n-th call (a quality word
                              // before it); 0: never; -1: no finger ever
  std::vector<std::int32_t> extractResults;  // per extraction; 0 after the list
  std::vector<std::int32_t> grades;          // per third FP_Enroll call; the last repeats
  int finger = 1;                            // whose code extractions write
  bool warnOnExtract = false;
  bool removeReaderOnCapture = false;  // "input.bmp" vanishes as the capture completes
  int noFingerSamples = 0;  // the first samples find no finger, as the library does in a
                            // file cut short by a rewrite while it reads
};

struct Seen {
  std::string calls;
  bool enrollOpen = false;
  bool captureOpen = false;
  int samples = 0;          // FP_CatchFinger calls since the last capture
  int allSamples = 0;       // FP_CatchFinger calls since the reset
  int extractions = 0;
  int enrollCalls = 0;
  int dirtyBuffers = 0;     // extractions handed a buffer that was not all zero
  int wrongCodes = 0;       // FP_Enroll calls with a code other than the last one extracted
  int unknownHandles = 0;   // calls with a handle that is not open
  std::uint8_t lastCode[kCodeSize] = {};
};

Script script;
Seen seen;
WarningHandler warningHandler = nullptr;

void Record(const char* call) {
  if (!seen.calls.empty()) seen.calls += ' ';
  seen.calls += call;
}

void WriteCode(int finger, std::uint8_t* code) {
  for (int i = 0; i < kCodeSize; ++i) code[i] = static_cast<std::uint8_t>(finger * 7 + i);
}

}  // namespace

extern "C" {

// ---- Script --------------------------------------------------------------

void Script_Reset() {
  script = Script{};
  seen = Seen{};
}

void Script_FailOpens(int enroll, int capture) {
  script.enrollOpenFails = enroll != 0;
  script.captureOpenFails = capture != 0;
}

void Script_SetSamplesPerCapture(int samples) { script.samplesPerCapture = samples; }

void Script_SetExtractResults(const std::int32_t* results, int count) {
  script.extractResults.assign(results, results + count);
}

void Script_SetGrades(const std::int32_t* grades, int count) {
  script.grades.assign(grades, grades + count);
}

void Script_SetFinger(int finger) { script.finger = finger; }

void Script_WarnOnExtract(int warn) { script.warnOnExtract = warn != 0; }

void Script_RemoveReaderOnCapture(int remove) { script.removeReaderOnCapture = remove != 0; }

void Script_SetNoFingerSamples(int samples) { script.noFingerSamples = samples; }

void Script_WriteCode(int finger, std::uint8_t* code) { WriteCode(finger, code); }

// The calls received, separated by blanks; repeated samples appear once each.
const char* Script_Calls() { return seen.calls.c_str(); }

int Script_OpenHandles() { return int(seen.enrollOpen) + int(seen.captureOpen); }
int Script_DirtyBuffers() { return seen.dirtyBuffers; }
int Script_WrongCodes() { return seen.wrongCodes; }
int Script_UnknownHandles() { return seen.unknownHandles; }

// ---- The library's exports ---------------------------------------------------

std::int32_t FP_OpenCapture() {
  Record("OpenCapture");
  if (script.captureOpenFails) return 0;
  seen.captureOpen = true;
  seen.samples = 0;
  return kCaptureHandle;
}

std::int32_t FP_CloseCapture(std::int32_t handle) {
  Record("CloseCapture");
  if (handle != kCaptureHandle || !seen.captureOpen) {
    ++seen.unknownHandles;
    return kNoFinger;
  }
  seen.captureOpen = false;
  return 0;
}

std::int32_t FP_CatchFinger(std::int32_t handle) {
  if (handle != kCaptureHandle || !seen.captureOpen) {
    ++seen.unknownHandles;
    return kBadHandle;
  }
  Record("Sample");
  if (++seen.allSamples <= script.noFingerSamples) return kNoFinger;
  ++seen.samples;
  if (script.samplesPerCapture < 0) return kNoFinger;  // an empty reader
  if (script.samplesPerCapture == 0 || seen.samples < script.samplesPerCapture) return kInProgress;
  seen.samples = 0;
  if (script.removeReaderOnCapture) std::remove("input.bmp");
  return 0;
}

std::int32_t FP_CatchBlank() { return 0; }

std::int32_t FP_GetPrimaryCode(std::uint8_t* code) {
  Record("Extract");
  const std::uint8_t* begin = code;
  const std::uint8_t* end = code + kCodeSize;
  if (std::any_of(begin, end, [](std::uint8_t byte) { return byte != 0; })) ++seen.dirtyBuffers;
  const std::size_t index = static_cast<std::size_t>(seen.extractions++);
  if (script.warnOnExtract && warningHandler) {
    warningHandler("error",
                   "The center of this finger is not acceptable! possible error in matching! ");
  }
  const std::int32_t result =
      index < script.extractResults.size() ? script.extractResults[index] : 0;
  if (result != 0) {
    std::memset(code, 0, kCodeSize);
    return result;
  }
  WriteCode(script.finger, code);
  std::memcpy(seen.lastCode, code, kCodeSize);
  return 0;
}

std::int32_t FP_OpenEnroll(std::int32_t) {
  Record("OpenEnroll");
  if (script.enrollOpenFails) return 0;
  seen.enrollOpen = true;
  return kEnrollHandle;
}

std::int32_t FP_CloseEnroll(std::int32_t handle) {
  Record("CloseEnroll");
  if (handle != kEnrollHandle || !seen.enrollOpen) {
    ++seen.unknownHandles;
    return kBadEnrollRecord;
  }
  seen.enrollOpen = false;
  return 0;
}

// Like the library, the first two samples of a capture ask for more; the
// third gives the scripted result.
std::int32_t FP_Enroll(std::int32_t handle, const std::uint8_t* primaryCode,
                       std::uint8_t* enrolledCode) {
  Record("Enroll");
  if (handle != kEnrollHandle || !seen.enrollOpen) {
    ++seen.unknownHandles;
    return kBadEnrollRecord;
  }
  if (std::memcmp(primaryCode, seen.lastCode, kCodeSize) != 0) ++seen.wrongCodes;
  const int call = seen.enrollCalls++;
  if (call % kEnrollCallsPerSample != kEnrollCallsPerSample - 1) return kNeedMoreSamples;
  const std::size_t triple = static_cast<std::size_t>(call / kEnrollCallsPerSample);
  if (script.grades.empty()) return kNeedMoreSamples;
  const std::int32_t grade = script.grades[std::min(triple, script.grades.size() - 1)];
  if (grade >= 65 && grade <= 69) std::memcpy(enrolledCode, primaryCode, kCodeSize);
  return grade;
}

std::int32_t FP_CodeMatch(const std::uint8_t* primaryCode, const std::uint8_t* enrolledCode,
                          std::int32_t level, std::int32_t* score) {
  Record("Match");
  *score = 0;
  if (level != 1) return kBadMatchLevel;
  return std::memcmp(primaryCode, enrolledCode, kCodeSize) == 0 ? 0 : kNoFinger;
}

void FP_SetWarningHandler(WarningHandler handler) { warningHandler = handler; }

}  // extern "C"
