// The desk's own files in its working folder: the reader's frame, its copy,
// the skeleton picture, the database and the records' pictures. They hold
// fingerprints, so
//   - they are created for their owner alone (files 0600, folders 0700),
//     whatever the umask, or for the group of a shared folder (files 0660,
//     folders 2770): a folder that is set-group-ID and open to its group,
//     as shared_group= in printdesk.ini makes the working folder;
//   - a file is replaced in one step: written beside it under a new name
//     that no one else can have made (O_EXCL), then renamed over it;
//   - a symbolic link where one of them is expected is refused, never
//     followed: following it would write a finger into a file of someone
//     else's choosing, or copy someone else's file into the desk's.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace printdesk {

// The reason every refusal of a link gives, for the operator.
QString LinkRefusal();

// True when `path` itself is a symbolic link (whatever it points to).
bool IsLink(const QString& path);

// True when `folder` is shared with its group: set-group-ID and open to the group.
bool IsSharedFolder(const QString& folder);

// The mode of a file the desk creates in `folder`: 0600, or 0660 in a shared folder.
mode_t DeskFileMode(const QString& folder);

// Empty when `path` is missing or a regular file; otherwise why the desk
// cannot use it as one of its files (a link, a folder, a device).
QString FileFault(const QString& path);

// Replaces the file `path` with `bytes` in one step, with the desk's mode for
// its folder. False with the reason in *error (without the path); the file is
// then as it was, and nothing is left beside it.
bool ReplaceDeskFile(const QString& path, const QByteArray& bytes, QString* error);

// Creates the empty file `path` with the desk's mode when it is missing. True
// when a regular file is there afterwards; false with the reason otherwise.
bool CreateDeskFile(const QString& path, QString* error);

// Reads at most `limit` bytes of the regular file `path` without following a
// link or waiting on a pipe; *size is its size. False with the reason.
bool ReadDeskFile(const QString& path, qint64 limit, QByteArray* bytes, qint64* size,
                  QString* error);

// The folder `path` (its parent exists) made when missing: 0700, or 2770 in a
// shared folder. False with the reason when it cannot be made or is no folder.
bool CreateDeskFolder(const QString& path, QString* error);

// Shares the existing `folder` with the group `group`: it becomes the
// folder's group, and the folder set-group-ID with mode 2770, so that what
// is made in it belongs to that group. False with the reason.
bool ShareFolder(const QString& folder, const QString& group, QString* error);

}  // namespace printdesk
