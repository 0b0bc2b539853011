// The reader's file "input.bmp" as the desk sees it before each capture pass:
// is it in the reader's format, has it changed since the last look, and the
// working copy "tmp.bmp" kept in step with it.
//
// The library skips the file's header and reads its pixel bytes as they lie,
// so a file in another format (a 24-bit or compressed bitmap, another size)
// makes a frame of garbage that may still look like a finger, and a file cut
// short leaves the library's previous frame. The desk therefore checks the
// header itself and polls the library only with a file that passes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace printdesk {

// The working files in the desk's folder.
inline constexpr char kReaderFile[] = "input.bmp";           // the reader's frame
inline constexpr char kWorkingCopyFile[] = "tmp.bmp";        // copy taken after every sample
inline constexpr char kCentreSkeletonFile[] = "center.bmp";  // written by every extraction

// The reader's format: "BM", pixels at byte 1078 (after a 256-entry palette),
// 400 by 400 pixels stored bottom row first, 8 bits a pixel, no compression,
// 161,078 bytes in all.
inline constexpr qint64 kReaderFileSize = 161078;
inline constexpr std::uint32_t kReaderDataOffset = 1078;
inline constexpr std::int32_t kReaderSide = 400;

// Empty when `bytes` (the whole file) is in the reader's format; otherwise a
// sentence for the message line saying what is wrong and how to put it right.
// `fileSize` is the file's size on disk (the bytes may be only its header).
QString ReaderFormatFault(const QByteArray& bytes, qint64 fileSize);

// The fault sentence for a missing or unreadable "input.bmp".
QString MissingReaderFileFault();

// The fault sentence for an "input.bmp" that is a symbolic link: another
// user's file, or one the operator may not read, is never taken for a finger.
QString LinkedReaderFileFault();

// Watches "input.bmp" and keeps "tmp.bmp" a copy of its last good content.
class ReaderWatch {
 public:
  // `centreSkeleton` is the library's picture "center.bmp", which every
  // extraction writes in place.
  ReaderWatch(const QString& inputFile, const QString& workingCopy,
              const QString& centreSkeleton = QString());

  // Looks at the file: reads it again when its size, time or inode changed
  // (or it changed so recently that a rewrite within the file system's time
  // resolution could hide), and checks it. Empty when it is fit to be read by
  // the library; otherwise the fault, as ReaderFormatFault says it. A link,
  // a folder or a pipe in its place is a fault too, and is never read.
  QString Look();

  // True when the content seen by the last Look differs from the content the
  // last capture pass saw (a new frame on the reader).
  bool changed() const { return changed_; }

  // True when the last Look found the file written again since the look
  // before (another size, time or inode), whether or not its content differs.
  bool rewritten() const { return rewritten_; }

  // Replaces "tmp.bmp" with the content of the last good Look, in one step
  // (written beside it, then renamed over it, for its owner alone:
  // folder/desk_files.h), unless it already holds that content. A missing or
  // faulty "input.bmp" leaves the previous "tmp.bmp". True when "tmp.bmp" was
  // rewritten; when it could not be (a link in its place, a full disk), the
  // sentence for the message line is in *fault and the frame must not be
  // captured: a record would be stored with an older picture.
  bool RefreshWorkingCopy(QString* fault);

  // Makes sure the library may write its picture of the finger's centre:
  // made with the desk's mode when missing (the library's rewrites keep it).
  // Empty when it may; otherwise why not (a link in its place, which the
  // library would follow).
  QString PrepareCentreSkeleton();

 private:
  struct Stamp {
    bool exists = false;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const QString& file);

  QString inputFile_;
  QString workingCopy_;
  QString centreSkeleton_;
  Stamp stamp_;
  bool looked_ = false;
  QByteArray content_;  // the last good content read
  QByteArray copied_;   // what "tmp.bmp" holds since the last refresh
  QString fault_;
  bool changed_ = true;
  bool rewritten_ = true;
};

}  // namespace printdesk
