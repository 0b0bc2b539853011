// Program-wide state of printdesk. Every command of the main window reads and
// writes it; all of it is false, zero or empty when the program starts.
#pragma once

#include <QString>

#include <cstdint>

#include "library/feature_code.h"
#include "library/finger_template.h"

namespace printdesk {

struct ProgramState {
  QString databasePath;           // "db1.mdb" in the program's own directory
  bool captureRunning = false;    // a capture loop runs; Esc clears it
  bool detailsPending = false;    // an enrollment waits for F8
  bool deleteConfirmed = false;   // answer of the delete confirmation
  std::int32_t enrollRetryCount = 0;
  std::int32_t currentCapture = 0;  // capture handle of the running command
  FeatureCode enrolledCodeBuffer{};
  FeatureCode primaryCodeBuffer{};
  // The whole-finger template of the capture the pending enrollment ended
  // with; SaveRecord stores it beside the code.
  FingerTemplate enrolledTemplate;
  // The template of the capture the match command took (match=templates).
  FingerTemplate primaryTemplate;
};

// The one instance; tests reset it with `mymodule1 = ProgramState{}`.
extern ProgramState mymodule1;

}  // namespace printdesk
