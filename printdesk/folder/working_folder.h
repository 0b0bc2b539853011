// Where the program keeps "db1.mdb", "res", "200.bmp", "tmp.bmp" and
// "input.bmp", and where the library reads and writes its files.
#pragma once

#include <QString>

namespace printdesk {

// The working folder: `chosen` when given (--dir, made when missing);
// otherwise a program started from its build or a folder of its own works in
// its own directory, while an installed program (its directory is <prefix>/bin
// beside <prefix>/share/ridgekit) cannot write there and works in the user's
// data directory. A folder other than the program's own gets a copy of
// "200.bmp" and an empty reader ("blank.bmp" as "input.bmp") from the
// installed data when it lacks them. Returns the folder as an absolute path,
// empty when it cannot be made ready (error says why).
QString PrepareWorkingFolder(const QString& programDir, const QString& chosen, QString* error);

}  // namespace printdesk
