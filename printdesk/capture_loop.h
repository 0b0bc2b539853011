// What the enroll and match commands share besides the window's sample loop:
// the working files in the program's directory and the platform operations
// the commands are written against.
#pragma once

#include <QString>

namespace printdesk {

inline constexpr char kReaderFile[] = "input.bmp";        // the reader's frame
inline constexpr char kWorkingCopyFile[] = "tmp.bmp";     // copy taken after every sample
inline constexpr char kCentreSkeletonFile[] = "center.bmp";  // written by every extraction

inline constexpr unsigned long kRetryPauseMs = 100;

// One pass of a sample loop takes at least this long: the rest of it is spent
// waiting for window events, so that a key still answers at once while the
// loop does not spin a core on an empty reader.
inline constexpr int kSamplePassMs = 25;
// A capture in progress (the library needs four polls of a still finger) runs
// this many passes in a row without the wait.
inline constexpr int kUnpacedCapturePasses = 4;

// Runs the handlers of the input already queued (Esc among them) and repaints.
void ProcessPendingEvents();

// The pause before another attempt; no window events are processed meanwhile.
void PauseBeforeRetry();

}  // namespace printdesk
