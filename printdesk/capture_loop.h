// What the enroll and match commands share besides the window's sample loop:
// the working files in the program's directory and the platform operations
// the commands are written against.
#pragma once

#include <QString>

#include <functional>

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

// Runs `work` on a thread of its own and handles window events (repaints,
// keys, timers) until it has finished, so that a long computation does not
// freeze the window. `work` must not touch widgets or the program's database
// connections, which belong to the window's thread.
void RunWhileEventsFlow(const std::function<void()>& work);

// The pause before another attempt; no window events are processed meanwhile.
void PauseBeforeRetry();

}  // namespace printdesk
