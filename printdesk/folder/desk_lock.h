// One desk per working folder. The folder holds the files a desk works on
// while it runs: the reader "input.bmp", the library's "center.bmp" and the
// desk's copy "tmp.bmp". Two desks in one folder would read and overwrite
// each other's frames (a save would store the other desk's picture, or fail
// on a half-written copy), so a second desk started in a folder that one is
// already working in is refused with a message that names the first one.
#pragma once

#include <QLockFile>
#include <QString>

namespace printdesk {

class DeskLock {
 public:
  // The lock file "printdesk.lock" in `folder`.
  explicit DeskLock(const QString& folder);

  // Takes the folder for this desk. A lock left behind by a desk that ended
  // without letting go (killed, crashed, the machine stopped) is taken over,
  // also one that names no process at all (empty, as a power cut leaves it);
  // one held by a running desk is not, however long it has run. False with a
  // message for the operator in *error otherwise.
  bool Acquire(QString* error);

  // The lock goes with this object (and with the process).

 private:
  bool TryLock();
  void ShareWithTheFolder();
  // QLockFile takes over a lock whose process has ended, but keeps one whose
  // content it cannot read. True when such a lock was taken over.
  bool TakeOverLockNamingNoProcess();

  QString folder_;
  QLockFile lock_;
};

}  // namespace printdesk
