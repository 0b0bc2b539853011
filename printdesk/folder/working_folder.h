// Where the program keeps "db1.mdb", "res", "200.bmp", "tmp.bmp" and
// "input.bmp", and where the library reads and writes its files.
#pragma once

#include <QByteArray>
#include <QString>

namespace printdesk {

// The setting of printdesk.ini that shares the working folder with a group.
inline constexpr char kSharedGroupKey[] = "shared_group";

// The working folder: `chosen` when given (--dir, made when missing);
// otherwise a program started from its build or a folder of its own works in
// its own directory, while an installed program (its directory is <prefix>/bin
// beside <prefix>/share/ridgekit) cannot write there and works in the user's
// data directory. Every way of starting a desk sets the folder up alike: a
// folder made is its owner's alone (desk_files.h), or shared with the group
// that shared_group= in its printdesk.ini names (the folder and its "res"
// then belong to that group); "200.bmp" (the header of the library's
// "center.bmp"), the empty reader "blank.bmp" and, as "input.bmp", the empty
// reader are laid there when missing, from copies the program carries; and
// "center.bmp" is made with the desk's mode, which the library's rewrites
// keep. Returns the folder as an absolute path, empty when it cannot be made
// ready (error says why).
QString PrepareWorkingFolder(const QString& programDir, const QString& chosen, QString* error);

// The empty reader: the bytes of "blank.bmp".
QByteArray EmptyReaderFrame();

}  // namespace printdesk
