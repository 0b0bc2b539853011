// The reader bridge: opens a libfprint reader, waits for a finger, writes the
// conditioned frame as the reader's file, and, when the finger has gone,
// the empty reader, so that the library's capture and FP_CatchBlank see what
// lies on the real reader. The reader is open only while the bridge runs.
//
// Not thread-safe: one bridge a process, run on the thread that owns GLib's
// default main context (the process's main thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "conditioning.h"

namespace ridgekit::reader {

struct ReaderInfo {
  int index = 0;
  std::string driver;  // libfprint's driver name, e.g. "uru4000"
  std::string name;    // the reader's name as the driver gives it
  bool canCapture = false;
  std::string reason;  // why it cannot capture, when it cannot
};

// The readers libfprint finds, in its order (the numbers --device takes).
std::vector<ReaderInfo> ListReaders();

struct BridgeOptions {
  int device = 0;
  std::string out = "input.bmp";
  bool once = false;  // one finger, then end
  // libfprint ends a capture as soon as the image is taken and reports no
  // lift afterwards: the frame stays on the reader this long, then the empty
  // reader is written (the library needs four polls of a still finger).
  int holdMs = 1500;
  // --once gives up after this long without a finger; 0 waits for ever.
  double timeoutSeconds = 0;
  ConditionOptions condition;
};

// Where the bridge's lines go: progress (a finger seen, a frame written)
// and faults (each a full sentence naming the reader).
struct BridgeOutput {
  std::function<void(const std::string&)> progress;
  std::function<void(const std::string&)> fault;
};

// Runs until --once has written its frame, a fatal fault, SIGTERM, SIGINT or
// SIGHUP. Returns 0 when the frame was written (--once) or the bridge was
// stopped, 2 on a fault that ends it (no reader, a match-on-chip reader, a
// reader that cannot be opened; with --once also a failed capture).
int RunBridge(const BridgeOptions& options, const BridgeOutput& output);

}  // namespace ridgekit::reader
