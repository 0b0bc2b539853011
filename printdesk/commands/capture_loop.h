// The pace of the sample loop and the platform operations the enroll and
// match commands are written against. The loop itself is the window's
// MainFrm::WaitForFinger (capture_loop.cpp); the working files are named in
// reader/reader_file.h.
#pragma once

#include <functional>

#include "reader/reader_file.h"

namespace printdesk {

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
