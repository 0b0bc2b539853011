// The token a save on a server stores with its record (the store's table
// save_tokens), and the desk's memory of the one save whose outcome it does
// not know: its commit was sent and never answered, so the record may be
// stored or not. The next save of the same enrollment (the same store and
// code, as F8 pressed again after the fault sends) carries that save's token
// and so finds the record if it was stored, instead of storing the person a
// second time under a new number. Every other save gets a token of its own.
//
// The memory lasts as long as the program; only the latest unknown outcome
// is kept, since one enrollment waits for F8 at a time.
#pragma once

#include <QString>

#include "library/feature_code.h"

namespace printdesk {

// The token for a save of `code` into `store`: the unsettled save's, when
// it was of the same code and store, otherwise a new one (a random UUID).
QString SaveTokenFor(const QString& store, const FeatureCode& code);

// Remembers the save `token` when its outcome is unknown; forgets it once a
// save with it has ended either way.
void NoteSaveOutcome(const QString& store, const FeatureCode& code, const QString& token,
                     bool outcomeUnknown);

}  // namespace printdesk
