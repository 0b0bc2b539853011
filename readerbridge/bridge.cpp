/*
 * Runs a capture loop on a libfprint device and turns its results into frames in the output file
 * and messages for the caller. RunBridge installs the signal sources and passes a stop state to a
 * Bridge, which opens the reader, captures, writes the frame, holds it and then writes the empty
 * reader. Signals and the time limit set flags in that state and cancel its cancellable, which
 * ends a blocking capture; the flags then tell the two apart. The kind of a fault decides between
 * another capture, polling until the reader opens again, and ending. Both output callbacks must be
 * set, because they are called unchecked.
 */
#include "bridge.h"

#include <fprint.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "frame_writer.h"
#include "reader_faults.h"

namespace ridgekit::reader {

namespace {

// How often the bridge looks for an unplugged reader, and for a hot one.
constexpr int kReplugPollMs = 500;
constexpr int kCoolDownPollMs = 30000;

// Copies what is needed out of the error, which the caller still owns and frees. An error from
// another domain, such as G_IO_ERROR, keeps Fault's default domain. Codes have a meaning only
// within their domain, so the two must travel together.
Fault FaultOf(const GError* error) {
  Fault fault;
  if (error->domain == FP_DEVICE_RETRY)
    fault.domain = FaultDomain::kRetry;
  else if (error->domain == FP_DEVICE_ERROR)
    fault.domain = FaultDomain::kDevice;
  fault.code = error->code;
  fault.message = error->message ? error->message : "";
  return fault;
}

ReaderInfo InfoOf(FpDevice* device, int index) {
  ReaderInfo info;
  info.index = index;
  info.driver = fp_device_get_driver(device) ? fp_device_get_driver(device) : "?";
  info.name = fp_device_get_name(device) ? fp_device_get_name(device) : "";
  info.canCapture = fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE);
  if (!info.canCapture) info.reason = MatchOnChipReason();
  return info;
}

// Requests to end: a signal, or --once's time limit.
struct StopState {
  bool requested = false;
  bool timedOut = false;
  // Created and released by RunBridge. The callbacks and the bridge only borrow it.
  GCancellable* cancellable = nullptr;
};

gboolean OnStopSignal(gpointer data) {
  auto* stop = static_cast<StopState*>(data);
  stop->requested = true;
  g_cancellable_cancel(stop->cancellable);
  // The source stays installed, so a second signal is handled too and RunBridge can remove the
  // source by its number at the end.
  return G_SOURCE_CONTINUE;
}

gboolean OnTimeLimit(gpointer data) {
  auto* stop = static_cast<StopState*>(data);
  stop->timedOut = true;
  g_cancellable_cancel(stop->cancellable);
  // GLib drops this source once it has fired, so Run must not remove it again; timedOut tells it
  // so.
  return G_SOURCE_REMOVE;
}

gboolean OnWaitOver(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Keeps references to the options, output and stop state, which must outlive it. When device_ is
// set, the bridge holds its own reference to an opened reader with the status handler connected;
// Close undoes both.
class Bridge {
 public:
  Bridge(const BridgeOptions& options, const BridgeOutput& output, StopState& stop)
      : options_(options), output_(output), stop_(stop) {}
  ~Bridge() { Close(); }

  int Run();

 private:
  enum class Opened { kYes, kNo };
  Opened Open(bool quiet);
  void Close();
  bool Write(const std::vector<std::uint8_t>& bytes);
  // Waits ms while the main context runs (signals are handled); false when a
  // stop was requested.
  bool Wait(int ms);
  // Tries to open the reader every pollMs until it opens; false on a stop.
  bool WaitForReader(int pollMs);
  std::string Name() const { return ReaderName(options_.device, info_.driver); }
  static void OnFingerStatus(GObject* object, GParamSpec*, gpointer data);

  const BridgeOptions& options_;
  const BridgeOutput& output_;
  StopState& stop_;
  FpContext* context_ = nullptr;
  FpDevice* device_ = nullptr;
  gulong statusHandler_ = 0;
  FpFingerStatusFlags lastStatus_ = FP_FINGER_STATUS_NONE;
  ReaderInfo info_;
};

Bridge::Opened Bridge::Open(bool quiet) {
  // Each attempt starts from a new context, so a polling retry looks at the devices present now.
  // When an attempt fails, context_ stays set until the next Open or the destructor releases it.
  Close();
  context_ = fp_context_new();
  GPtrArray* devices = fp_context_get_devices(context_);
  const int count = devices ? static_cast<int>(devices->len) : 0;
  if (count == 0) {
    if (!quiet) output_.fault(NoReaderMessage());
    return Opened::kNo;
  }
  if (options_.device < 0 || options_.device >= count) {
    if (!quiet) output_.fault(NoSuchReaderMessage(options_.device, count));
    return Opened::kNo;
  }
  FpDevice* device = FP_DEVICE(g_ptr_array_index(devices, options_.device));
  info_ = InfoOf(device, options_.device);
  if (!info_.canCapture) {
    if (!quiet) output_.fault(MatchOnChipMessage(options_.device, info_.driver));
    return Opened::kNo;
  }
  GError* error = nullptr;
  if (!fp_device_open_sync(device, stop_.cancellable, &error)) {
    // A stop while the reader is opening is no fault: nothing is reported, and Run returns 0 for
    // it.
    if (!quiet && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      output_.fault(OpenFaultMessage(options_.device, info_.driver, FaultOf(error), FprintdRunning()));
    g_error_free(error);
    return Opened::kNo;
  }
  device_ = FP_DEVICE(g_object_ref(device));
  // Read before the handler is connected, so that the first notification is compared with the
  // state at opening.
  lastStatus_ = fp_device_get_finger_status(device_);
  statusHandler_ =
      g_signal_connect(device_, "notify::finger-status", G_CALLBACK(OnFingerStatus), this);
  return Opened::kYes;
}

void Bridge::Close() {
  if (device_) {
    // Disconnected before closing, so that a status change during the close is not reported as a
    // finger being lifted.
    g_signal_handler_disconnect(device_, statusHandler_);
    // A reader that was unplugged cannot be closed cleanly; that is no fault.
    GError* error = nullptr;
    // The close takes no cancellable: after a stop the shared one is already cancelled and could
    // end the close early.
    if (fp_device_is_open(device_) && !fp_device_close_sync(device_, nullptr, &error))
      g_error_free(error);
    g_object_unref(device_);
    device_ = nullptr;
  }
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

// Reports changes by comparing the new flags with the last ones. From NEEDED to NEEDED and PRESENT
// is a finger detected; back to NEEDED alone is a finger lifted too early. If NEEDED is no longer
// set when the finger goes, nothing is reported.
void Bridge::OnFingerStatus(GObject* object, GParamSpec*, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  const FpFingerStatusFlags now = fp_device_get_finger_status(FP_DEVICE(object));
  const FpFingerStatusFlags before = self->lastStatus_;
  self->lastStatus_ = now;
  const bool wasOn = before & FP_FINGER_STATUS_PRESENT, isOn = now & FP_FINGER_STATUS_PRESENT;
  if (!wasOn && isOn) self->output_.progress("finger detected on " + self->Name());
  // Still waiting for a finger, and the one that was there has gone: it
  // left before the reader took its image.
  if (wasOn && !isOn && (now & FP_FINGER_STATUS_NEEDED))
    self->output_.fault("the finger was lifted from " + self->Name() +
                        " before it took an image; nothing was written; lay the finger on again");
}

bool Bridge::Write(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (WriteFileAtomically(options_.out, bytes, error)) return true;
  output_.fault(error);
  return false;
}

bool Bridge::Wait(int ms) {
  bool over = false;
  const guint source = g_timeout_add(static_cast<guint>(ms), OnWaitOver, &over);
  while (!over && !stop_.requested) g_main_context_iteration(nullptr, TRUE);
  // On a stop the timer is still pending and points at the local flag, so it must go before this
  // function returns. After it has fired, it has already removed itself.
  if (!over) g_source_remove(source);
  return !stop_.requested;
}

bool Bridge::WaitForReader(int pollMs) {
  // The wait comes before each attempt, so a reader that has just failed gets a pause before it is
  // opened again.
  while (Wait(pollMs)) {
    if (Open(true) == Opened::kYes) {
      output_.progress(Name() + " is back");
      return true;
    }
  }
  return false;
}

int Bridge::Run() {
  if (Open(false) != Opened::kYes) return stop_.requested ? 0 : 2;
  // Until a finger comes, the reader is empty, whatever an earlier frame left.
  if (!options_.once && !Write(EmptyReaderFrame())) return 2;
  output_.progress("using " + Name() + " " + info_.name + ", writing " + options_.out);
  while (!stop_.requested) {
    output_.progress("waiting for a finger on " + Name());
    g_cancellable_reset(stop_.cancellable);
    guint limit = 0;
    // The limit is set anew for each capture, so a retry starts it again. Fractions count: 0.5
    // seconds gives 500 ms.
    if (options_.once && options_.timeoutSeconds > 0)
      limit = g_timeout_add(static_cast<guint>(options_.timeoutSeconds * 1000), OnTimeLimit, &stop_);
    GError* error = nullptr;
    FpImage* image = fp_device_capture_sync(device_, TRUE, stop_.cancellable, &error);
    if (limit && !stop_.timedOut) g_source_remove(limit);
    if (image) {
      GreyPicture picture;
      picture.width = static_cast<int>(fp_image_get_width(image));
      picture.height = static_cast<int>(fp_image_get_height(image));
      gsize size = 0;
      const guchar* data = fp_image_get_data(image, &size);
      const std::size_t wanted = static_cast<std::size_t>(picture.width) * picture.height;
      // The pixels are copied because the data belongs to the image released below. A buffer
      // shorter than width times height (65,536 bytes for 256x256) leaves the picture empty, which
      // is reported as a fault.
      if (data && wanted > 0 && size >= wanted) picture.pixels.assign(data, data + wanted);
      g_object_unref(image);
      if (picture.pixels.empty()) {
        output_.fault(Name() + " gave an empty image; nothing was written");
        if (options_.once) return 2;
        continue;
      }
      if (!Write(ConditionedFrame(picture, options_.condition))) return 2;
      output_.progress("frame written: " + options_.out + " from a " +
                       std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                       " image");
      if (options_.once) return 0;
      // A stop during the hold ends the run with the frame still in the file.
      if (!Wait(options_.holdMs)) break;
      if (!Write(EmptyReaderFrame())) return 2;
      output_.progress("finger lifted: empty reader written");
      continue;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      // A cancelled capture has two causes: the time limit ends with 2, while a stop leaves the
      // loop and returns 0.
      if (stop_.timedOut) {
        output_.fault("no finger on " + Name() + " within " +
                      std::to_string(static_cast<int>(options_.timeoutSeconds)) +
                      " seconds; nothing was written");
        return 2;
      }
      break;
    }
    const Fault fault = FaultOf(error);
    g_error_free(error);
    output_.fault(CaptureFaultMessage(options_.device, info_.driver, fault, !options_.once));
    switch (ClassifyFault(fault)) {
      case FaultKind::kRetry:
        // The reader stays open and the capture is simply repeated, with --once as well.
        continue;
      case FaultKind::kMatchOnChip:
        return 2;
      case FaultKind::kTooHot:
        // The reader is closed for the whole cooling time and tried again every 30 seconds; an
        // unplugged one is tried every half second. A stop during either wait returns 0.
        Close();
        if (options_.once || !WaitForReader(kCoolDownPollMs)) return options_.once ? 2 : 0;
        continue;
      default:
        Close();
        if (options_.once || !WaitForReader(kReplugPollMs)) return options_.once ? 2 : 0;
        continue;
    }
  }
  return 0;
}

}  // namespace

std::vector<ReaderInfo> ListReaders() {
  std::vector<ReaderInfo> readers;
  FpContext* context = fp_context_new();
  GPtrArray* devices = fp_context_get_devices(context);
  // The readers are described without being opened. InfoOf copies the strings, so the list stays
  // valid after the context is released.
  for (guint i = 0; devices && i < devices->len; ++i)
    readers.push_back(InfoOf(FP_DEVICE(g_ptr_array_index(devices, i)), static_cast<int>(i)));
  g_object_unref(context);
  return readers;
}

int RunBridge(const BridgeOptions& options, const BridgeOutput& output) {
  StopState stop;
  stop.cancellable = g_cancellable_new();
  const guint signals[] = {g_unix_signal_add(SIGTERM, OnStopSignal, &stop),
                           g_unix_signal_add(SIGINT, OnStopSignal, &stop),
                           g_unix_signal_add(SIGHUP, OnStopSignal, &stop)};
  int status;
  {
    // The inner block destroys the bridge, and so closes the reader, while the stop state's
    // cancellable still exists.
    Bridge bridge(options, output, stop);
    status = bridge.Run();
  }
  // The sources point at the local stop state, so they must be removed before it goes out of
  // scope.
  for (guint source : signals) g_source_remove(source);
  g_object_unref(stop.cancellable);
  return status;
}

}  // namespace ridgekit::reader
