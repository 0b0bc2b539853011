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

// Runs the handlers of the input already queued (Esc among them) and repaints.
void ProcessPendingEvents();

// The pause before another attempt; no window events are processed meanwhile.
void PauseBeforeRetry();

// Replaces `target` with a copy of `source`; without `source` no `target` is left.
void CopyOver(const QString& source, const QString& target);

}  // namespace printdesk
