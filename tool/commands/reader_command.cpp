// ridgekit reader: the bridge of a USB fingerprint reader to the reader file.
#include <cstdio>
#include <memory>

#include "bridge.h"
#include "cli/command.h"
#include "reader_faults.h"

namespace ridgekit::tool {

namespace {

constexpr char kDescription[] =
    "\nWaits for a finger on a USB fingerprint reader (through libfprint) and writes what it\n"
    "sees as the library's reader file: the image centred on the 400x400 frame, padded with\n"
    "its own background, long swipes cropped around the finger. When the finger has gone\n"
    "(the frame is held --hold milliseconds), it writes the empty reader, so that\n"
    "FP_CatchBlank sees the reader empty. Every write replaces the file in one step.\n"
    "Progress goes to standard output, faults to standard error. SIGTERM, SIGINT or SIGHUP\n"
    "end it and close the reader.\n"
    "\n"
    "Exit status: 0 a frame written (--once) or stopped, 2 an error (no reader, a reader\n"
    "that gives no image or cannot be opened; with --once also a failed capture).\n";

// The parser fills these fields through references, so they hold the user's choices only once
// parsing is over; Run reads them after that.
struct ReaderOptions {
  bool list = false;
  reader::BridgeOptions bridge;
  imaging::ImageOptions image;
};

// The flush makes each message appear at once even when the stream is a pipe or a file, where
// stdio would otherwise hold it back until its buffer fills.
void Line(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "ridgekit reader: %s\n", text.c_str());
  std::fflush(stream);
}

int List() {
  const std::vector<reader::ReaderInfo> readers = reader::ListReaders();
  // Finding no reader counts as an error, not as an empty list: standard output stays empty and
  // the exit status tells a script.
  if (readers.empty()) {
    Line(stderr, reader::NoReaderMessage());
    return kExitError;
  }
  // The string built for a reader that cannot capture is a temporary; it lives until the whole
  // printf call ends, so its c_str() may be passed here but not kept.
  for (const reader::ReaderInfo& found : readers)
    std::printf("%d  %-14s %s: %s\n", found.index, found.driver.c_str(), found.name.c_str(),
                found.canCapture ? "can capture" : ("cannot capture, " + found.reason).c_str());
  return kExitOk;
}

int Run(ReaderOptions& options) {
  // --list wins over the other options: it returns before a bridge is set up.
  if (options.list) return List();
  options.bridge.condition.contrast = options.image.contrast;
  // A resolution of 0 or less counts as not given and becomes the default, while 500, say, is
  // passed on as it is.
  options.bridge.condition.dpi = options.image.dpi > 0 ? options.image.dpi : reader::kDefaultDpi;
  reader::BridgeOutput output;
  output.progress = [](const std::string& text) { Line(stdout, text); };
  output.fault = [](const std::string& text) { Line(stderr, text); };
  return reader::RunBridge(options.bridge, output);
}

}  // namespace

Command AddReaderCommand(CLI::App& parent) {
  // The options keep references into this object and parsing happens after this function has
  // returned, so the callback's copy of the pointer is what keeps it alive.
  auto o = std::make_shared<ReaderOptions>();
  CLI::App* app = parent.add_subcommand(
      "reader", "bridge a USB fingerprint reader (libfprint) to the reader file input.bmp");
  app->footer(kDescription);
  app->add_flag("--list", o->list,
                "list the readers found, their drivers, and whether each can capture");
  app->add_option("--device", o->bridge.device, "the reader to use, as --list numbers it (0)")
      ->check(NumberIn(0, 99, "a reader number"))
      ->type_name("N");
  app->add_option("--out", o->bridge.out, "the reader file to write (input.bmp)")->type_name("FILE");
  app->add_flag("--once", o->bridge.once, "capture one finger, write it and end");
  app->add_option("--hold", o->bridge.holdMs,
                  "milliseconds a frame stays before the empty reader is written (1500)")
      ->check(NumberIn(100, 600000, "milliseconds"))
      ->type_name("MS");
  // 0 must stay inside the accepted range because it means waiting without limit; the upper bound
  // of 86400 seconds is one day.
  app->add_option("--timeout", o->bridge.timeoutSeconds,
                  "with --once, give up after this many seconds without a finger (0: never)")
      ->check(NumberIn(0, 86400, "seconds"))
      ->type_name("SECONDS");
  AddImageOptions(app, o->image);
  return {app, [o] { return Run(*o); }};
}

}  // namespace ridgekit::tool
