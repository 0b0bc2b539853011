// The program's own texts, exactly as the operator sees them (the misspellings
// and the full-width punctuation are part of them).
#pragma once

namespace printdesk::messages {

inline constexpr char kIdle[] = "select your operation, press ESC to quit!";
inline constexpr char kDetailsEntry[] =
    "successfully enrolled \uFF0Center your informations\uFF0Cpress F8 after finished\uFF01";
inline constexpr char kCaptureStarts[] =
    "put your finger on collector (overwrite input.bmp)! press ESC to quit!";
inline constexpr char kEnrollAttempt[] = "put your finger on collector (overwrite input.bmp)!...";
inline constexpr char kAnalysisFailed[] = "character analysis failed.";
inline constexpr char kQualityNotGood[] = "enroll OK\uFF0Cbut quality is not good!";
inline constexpr char kContinueEnrolling[] =
    "\u662F\u5426\u7EE7\u7EED\u5F55\u5165\u4EE5\u63D0\u9AD8\u8D28\u91CF\uFF1F";
inline constexpr char kEnrollFailed[] = "enroll failed!";
inline constexpr char kOpenEnrollError[] = "open enroll error";
inline constexpr char kOpencaptureError[] = "opencapture error";  // enroll command
inline constexpr char kOpenCaptureError[] = "open capture error";  // match command
inline constexpr char kNoRecord[] = "no record in database, enroll your finger first";
inline constexpr char kNoMatch[] = "no finger matched yours in database!";
inline constexpr char kMatched[] = "match successfulfly!";
inline constexpr char kNoSuchRecord[] = "no such record to delete!";

// Everything the message line shows; it is made tall enough for each of them.
inline constexpr const char* kMessageLineTexts[] = {
    kIdle, kDetailsEntry, kCaptureStarts, kEnrollAttempt, kAnalysisFailed, kQualityNotGood,
};

}  // namespace printdesk::messages
