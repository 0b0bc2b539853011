// The bridge's messages for what goes wrong with a reader, as pure functions
// of what libfprint reported, so that every sentence can be checked.
#pragma once

#include <string>

namespace ridgekit::reader {

// Where a libfprint error came from.
enum class FaultDomain {
  kRetry,   // FP_DEVICE_RETRY: the scan failed, the reader can try again
  kDevice,  // FP_DEVICE_ERROR
  kOther,   // USB, I/O or anything else
};

struct Fault {
  FaultDomain domain = FaultDomain::kOther;
  int code = 0;         // the error's code in its domain
  std::string message;  // libfprint's own words
};

// What the bridge does about a fault.
enum class FaultKind {
  kRetry,        // ask for the finger again, keep the reader open
  kRemoved,      // the reader was unplugged: wait for it to come back
  kTooHot,       // the driver stopped the reader to cool down
  kPermission,   // the USB node cannot be opened by this user
  kBusy,         // another program (fprintd) holds the reader
  kMatchOnChip,  // the sensor gives no image
  kOther,
};

FaultKind ClassifyFault(const Fault& fault);

// "reader N (DRIVER)", as every message names a reader.
std::string ReaderName(int index, const std::string& driver);

std::string NoReaderMessage();
std::string NoSuchReaderMessage(int index, int count);
std::string MatchOnChipMessage(int index, const std::string& driver);
// The reason --list gives for a reader that cannot capture.
std::string MatchOnChipReason();

// A failed open of the reader: permission, busy (with fprintd named when it
// runs), match-on-chip, or libfprint's own words.
std::string OpenFaultMessage(int index, const std::string& driver, const Fault& fault,
                             bool fprintdRunning);

// A failed capture; `keepsRunning` says whether the bridge goes on (the loop)
// or stops (--once), so the sentence can say what happens next.
std::string CaptureFaultMessage(int index, const std::string& driver, const Fault& fault,
                                bool keepsRunning);

// True when a process named fprintd runs on this machine (looked up in /proc).
bool FprintdRunning();

}  // namespace ridgekit::reader
