// What the bridge says about each fault a reader can have, for the faults the
// virtual reader cannot produce (permissions, fprintd, heat, match-on-chip).
#include "reader_faults.h"

#include <fprint.h>
#include <gtest/gtest.h>

namespace ridgekit::reader {
namespace {

// Each row goes through both steps, the classification and the sentence built from it, so a change
// in either the word checks or the advice shows up here.
TEST(ReaderFaults, OpenFaultsNameTheirRemedy) {
  struct Case {
    Fault fault;
    // Passed on as fprintdRunning; it changes the wording for kBusy and for the default case, and
    // has no effect on the kind.
    bool fprintd;
    FaultKind kind;
    std::vector<std::string> words;
  };
  // The kOther rows can be recognised by their words alone, as their codes are not looked at. The
  // two busy rows cover both wordings: fprintd seen running, and fprintd only suspected. The
  // protocol error matches no code or word, so it reaches the default case, where the running
  // fprintd is added.
  const Case cases[] = {
      {{FaultDomain::kOther, 3, "Access denied (insufficient permissions)"}, false,
       FaultKind::kPermission, {"permission denied", "reader 1 (uru4000)", "udev", "plugdev", "MODE=\"0660\""}},
      {{FaultDomain::kOther, 1, "Permission denied"}, false, FaultKind::kPermission, {"udev", "plugdev"}},
      {{FaultDomain::kOther, 6, "Resource busy"}, true, FaultKind::kBusy,
       {"busy", "fprintd holds it", "systemctl stop fprintd"}},
      {{FaultDomain::kDevice, FP_DEVICE_ERROR_BUSY, "The device is still busy"}, false, FaultKind::kBusy,
       {"busy", "if it is fprintd", "systemctl stop fprintd"}},
      {{FaultDomain::kDevice, FP_DEVICE_ERROR_TOO_HOT, "Device disabled to prevent overheating."}, false,
       FaultKind::kTooHot, {"too hot", "3 minutes", "9 minutes"}},
      {{FaultDomain::kDevice, FP_DEVICE_ERROR_NOT_SUPPORTED, "Device has no verification support"}, false,
       FaultKind::kMatchOnChip, {"cannot give an image", "match-on-chip"}},
      {{FaultDomain::kDevice, FP_DEVICE_ERROR_PROTO, "The driver encountered a protocol error"}, true,
       FaultKind::kOther, {"cannot open reader 1 (uru4000)", "protocol error", "fprintd is running"}},
  };
  for (const Case& c : cases) {
    // All rows share the same lines below, so the trace is what tells which fault failed.
    SCOPED_TRACE(c.fault.message);
    EXPECT_EQ(ClassifyFault(c.fault), c.kind);
    const std::string message = OpenFaultMessage(1, "uru4000", c.fault, c.fprintd);
    // Looking for fragments leaves the rest of the sentence free to be reworded.
    for (const std::string& word : c.words) EXPECT_NE(message.find(word), std::string::npos) << message;
  }
}

TEST(ReaderFaults, CaptureFaultsSayWhatHappensNext) {
  // This text holds none of the words ClassifyFault searches for, so the kind rests on the code
  // alone.
  const Fault removed{FaultDomain::kDevice, FP_DEVICE_ERROR_REMOVED, "This device has been removed from the system."};
  EXPECT_EQ(ClassifyFault(removed), FaultKind::kRemoved);
  EXPECT_NE(CaptureFaultMessage(0, "elan", removed, true).find("unplugged during a capture; nothing was written; waiting"),
            std::string::npos);
  // The same fault with keepsRunning false must not promise to wait, since the bridge then stops.
  EXPECT_EQ(CaptureFaultMessage(0, "elan", removed, false).find("waiting"), std::string::npos);
  const Fault hot{FaultDomain::kDevice, FP_DEVICE_ERROR_TOO_HOT, "Device disabled to prevent overheating."};
  EXPECT_NE(CaptureFaultMessage(0, "elan", hot, true).find("every 30 seconds"), std::string::npos);
  const Fault retry{FaultDomain::kRetry, FP_DEVICE_RETRY_TOO_SHORT, "The swipe was too short, please try again."};
  EXPECT_EQ(ClassifyFault(retry), FaultKind::kRetry);
  EXPECT_NE(CaptureFaultMessage(0, "elan", retry, false).find("again"), std::string::npos);
  EXPECT_NE(MatchOnChipMessage(2, "synaptics").find("reader 2 (synaptics) cannot give an image"), std::string::npos);
  // A count of 1 takes the singular; other counts, 0 included, give "readers were".
  EXPECT_NE(NoSuchReaderMessage(3, 1).find("1 reader was found"), std::string::npos);
}

}  // namespace
}  // namespace ridgekit::reader
