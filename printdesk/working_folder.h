// Where the program keeps "db1.mdb", "res", "200.bmp", "tmp.bmp" and
// "input.bmp", and where the library reads and writes its files.
#pragma once

#include <QString>

namespace printdesk {

// A program started from its build or a folder of its own works in its own
// directory. An installed program (its directory is <prefix>/bin beside
// <prefix>/share/ridgekit) cannot write there: it works in the user's data
// directory, which it creates on first start with a copy of "200.bmp".
// Returns the folder, empty when it cannot be made ready (error says why).
QString PrepareWorkingFolder(const QString& programDir, QString* error);

}  // namespace printdesk
