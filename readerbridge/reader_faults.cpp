/*
 * Turns a fault reported by libfprint into a kind, and the kind into a sentence that tells the
 * user what to do. ClassifyFault decides first by error domain and code, then by words in the
 * message, and both OpenFaultMessage and CaptureFaultMessage switch on its answer. The message
 * builders keep no state and do not look at the system: the caller says whether fprintd runs or
 * the bridge goes on. Only FprintdRunning reads the machine, by walking /proc.
 */
#include "reader_faults.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <fprint.h>

namespace ridgekit::reader {

namespace {

// Only the text is lowered, so the word must be given in lower case. The lambda takes unsigned
// char because tolower is undefined for negative values, which bytes above 127 can be where char
// is signed.
bool Contains(const std::string& text, const char* word) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(word) != std::string::npos;
}

constexpr char kUdevAdvice[] =
    "give your user access to the reader's USB node: add a udev rule such as\n"
    "    SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"VVVV\", ATTRS{idProduct}==\"PPPP\", "
    "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n"
    "  to /etc/udev/rules.d/70-fingerprint-reader.rules (VVVV:PPPP as lsusb shows the reader), "
    "run 'udevadm control --reload && udevadm trigger', add yourself to the group plugdev "
    "and log in again";

constexpr char kStopFprintd[] =
    "stop it while the bridge runs ('systemctl stop fprintd'; it is started "
    "again on demand by the login screen and the desktop's fingerprint settings, so close "
    "them too)";

// Built when the program starts, from a constexpr array that is ready before any such
// initialisation runs. Code in another source file must not use these messages while its own
// globals are being constructed.
const std::string kFprintdAdvice = std::string("fprintd holds it: ") + kStopFprintd;

}  // namespace

// The order matters: a retry returns at once whatever its text says, a known device code comes
// next, and the words decide only what is left. A kOther fault with "Resource busy" thus ends as
// kBusy, while its code is ignored.
FaultKind ClassifyFault(const Fault& fault) {
  if (fault.domain == FaultDomain::kRetry) return FaultKind::kRetry;
  if (fault.domain == FaultDomain::kDevice) {
    switch (fault.code) {
      case FP_DEVICE_ERROR_REMOVED:
        return FaultKind::kRemoved;
      case FP_DEVICE_ERROR_TOO_HOT:
        return FaultKind::kTooHot;
      case FP_DEVICE_ERROR_BUSY:
        return FaultKind::kBusy;
      case FP_DEVICE_ERROR_NOT_SUPPORTED:
        // Not supported can mean other things too, so the message must mention verification;
        // otherwise the fault goes on to the word checks below.
        if (Contains(fault.message, "verification")) return FaultKind::kMatchOnChip;
        break;
      default:
        break;
    }
  }
  // libusb and GUsb say it in words: "Access denied (insufficient
  // permissions)", "Permission denied", "Resource busy".
  if (Contains(fault.message, "permission") || Contains(fault.message, "access denied"))
    return FaultKind::kPermission;
  if (Contains(fault.message, "busy")) return FaultKind::kBusy;
  if (Contains(fault.message, "overheat") || Contains(fault.message, "too hot"))
    return FaultKind::kTooHot;
  // This check is open to every domain that gets here, so it asks for the longer phrase rather
  // than the single word used in the switch.
  if (Contains(fault.message, "no verification support")) return FaultKind::kMatchOnChip;
  return FaultKind::kOther;
}

std::string ReaderName(int index, const std::string& driver) {
  return "reader " + std::to_string(index) + " (" + driver + ")";
}

std::string NoReaderMessage() {
  return "no fingerprint reader found: plug in a USB reader that libfprint supports "
         "('ridgekit reader --list' shows what is found; without root, the reader's USB node "
         "must be readable by you, see the README's \"Using a real reader\")";
}

std::string NoSuchReaderMessage(int index, int count) {
  return "there is no reader " + std::to_string(index) + ": " + std::to_string(count) +
         (count == 1 ? " reader was" : " readers were") +
         " found, numbered from 0 ('ridgekit reader --list' shows them)";
}

std::string MatchOnChipReason() {
  return "match-on-chip sensor: it compares prints inside the reader and gives no image";
}

std::string MatchOnChipMessage(int index, const std::string& driver) {
  return ReaderName(index, driver) + " cannot give an image (" + MatchOnChipReason() +
         "); use an image reader such as the U.are.U 4000/4500, AES3500, Elan or VFS7552";
}

std::string OpenFaultMessage(int index, const std::string& driver, const Fault& fault,
                             bool fprintdRunning) {
  const std::string name = ReaderName(index, driver);
  // Kinds without a case of their own here, such as kRetry and kRemoved, take the default and show
  // libfprint's words.
  switch (ClassifyFault(fault)) {
    case FaultKind::kPermission:
      return "permission denied on the USB node of " + name + " (" + fault.message + "): " +
             kUdevAdvice;
    case FaultKind::kBusy:
      // With fprintd seen running the sentence blames it outright; otherwise it names fprintd only
      // as a possibility. Both ways end in the same advice on stopping it.
      return name + " is busy (" + fault.message + ")" +
             (fprintdRunning ? ": " + kFprintdAdvice
                             : std::string(": another program holds it; if it is fprintd, ") + kStopFprintd);
    case FaultKind::kTooHot:
      return name + " is too hot (" + fault.message +
             "): the driver stops a reader after about 3 minutes of continuous capture; let it "
             "cool down for about 9 minutes";
    case FaultKind::kMatchOnChip:
      return MatchOnChipMessage(index, driver);
    default:
      return "cannot open " + name + ": " + fault.message +
             (fprintdRunning ? std::string("; fprintd is running and may hold it: ") + kFprintdAdvice
                             : std::string());
  }
}

std::string CaptureFaultMessage(int index, const std::string& driver, const Fault& fault,
                                bool keepsRunning) {
  const std::string name = ReaderName(index, driver);
  // kPermission has no case here, so it falls to the default with libfprint's own words; the udev
  // advice is given only when opening fails.
  switch (ClassifyFault(fault)) {
    case FaultKind::kRetry:
      return name + " could not take the print (" + fault.message +
             "): lay the finger flat on the reader again";
    case FaultKind::kRemoved:
      return name + " was unplugged during a capture; nothing was written" +
             (keepsRunning ? std::string("; waiting for it to be plugged in again")
                           : std::string());
    case FaultKind::kTooHot:
      return name + " is too hot (" + fault.message +
             "): the driver stops a reader after about 3 minutes of continuous capture; let it "
             "cool down for about 9 minutes" +
             (keepsRunning ? std::string("; the bridge tries again every 30 seconds")
                           : std::string());
    case FaultKind::kMatchOnChip:
      return MatchOnChipMessage(index, driver);
    case FaultKind::kBusy:
      return name + " is busy (" + fault.message + "): " + kFprintdAdvice;
    default:
      return name + " failed during a capture: " + fault.message +
             (keepsRunning ? std::string("; opening it again") : std::string());
  }
}

bool FprintdRunning() {
  // With the error code passed in, a /proc that cannot be opened gives an empty loop and the
  // answer false instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Processes are the entries of /proc whose names are all digits; the rest, such as "meminfo",
    // are passed over.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A process can end between the listing and this read; getline then fails and the entry is
    // skipped. The kernel cuts comm to 15 characters, and "fprintd" has 7, so comparing the whole
    // name works.
    if (std::getline(comm, name) && name == "fprintd") return true;
  }
  return false;
}

}  // namespace ridgekit::reader
