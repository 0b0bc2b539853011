/*
 * Decides whether the bitmap on the reader may be captured, and keeps the working copy in step.
 * Look compares the file's stamp with the previous one, rereads the file when needed, and has
 * ReaderFormatFault judge the bytes. The outcome stays in content_ and fault_, and
 * RefreshWorkingCopy writes from content_ without reading the input again, so it only has
 * something to copy after a Look that found no fault.
 */
#include "reader/reader_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "folder/desk_files.h"

namespace printdesk {
namespace {

// Offsets in the file header and the information header.
constexpr int kHeaderBytes = 54;
constexpr char kConvertHint[] = "use ridgekit convert IMAGE -o input.bmp";

// A file changed less than this long ago is read again even when its size and
// time look the same: a rewrite in the same tick of a coarse clock keeps both.
constexpr qint64 kSettleNs = 2'000'000'000;

// Little-endian whatever the host: bytes 36 04 00 00 (hex) give 0x36 + 0x04 * 256 = 1078. The
// quint8 cast stops a signed char from spreading its sign into the higher bytes. The caller checks
// the length first.
std::uint32_t U32(const QByteArray& bytes, int at) {
  const auto byte = [&bytes, at](int i) { return std::uint32_t(quint8(bytes[at + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}
std::uint16_t U16(const QByteArray& bytes, int at) {
  return std::uint16_t(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

QString Fault(const QString& what) {
  return QStringLiteral("input.bmp %1: %2").arg(what, QString::fromLatin1(kConvertHint));
}

}  // namespace

QString MissingReaderFileFault() {
  return QStringLiteral("no input.bmp: copy a 400x400 8-bit bitmap (or blank.bmp) there");
}

QString LinkedReaderFileFault() {
  return QStringLiteral("input.bmp is a link, which the desk does not follow: remove it and copy "
                        "the bitmap there");
}

// The checks run in order and the first failure is the one reported. Size comes last, so a short
// compressed file is called compressed, not cut short.
QString ReaderFormatFault(const QByteArray& bytes, qint64 fileSize) {
  if (bytes.size() < kHeaderBytes || !bytes.startsWith("BM")) {
    if (fileSize == 0) return QStringLiteral("input.bmp is empty: being written? copy the bitmap again");
    return Fault(QStringLiteral("is not a BMP bitmap"));
  }
  const std::uint32_t compression = U32(bytes, 30);
  const std::uint16_t bits = U16(bytes, 28);
  const auto width = std::int32_t(U32(bytes, 18));
  const auto height = std::int32_t(U32(bytes, 22));
  const std::uint32_t offset = U32(bytes, 10);
  if (compression != 0) {
    return Fault(QStringLiteral("is compressed"));
  }
  if (bits != 8) {
    return Fault(QStringLiteral("has %1 bits a pixel, not 8").arg(bits));
  }
  if (width != kReaderSide || (height != kReaderSide && height != -kReaderSide)) {
    // Widened before negating, since the lowest 32-bit height has no positive 32-bit counterpart.
    return Fault(QStringLiteral("is %1x%2 pixels, not 400x400")
                     .arg(width)
                     .arg(height < 0 ? -qint64(height) : qint64(height)));
  }
  if (height < 0) return Fault(QStringLiteral("is stored top row first"));
  if (offset != kReaderDataOffset) {
    return Fault(QStringLiteral("has its pixels at byte %1, not 1078")
                     .arg(offset));
  }
  if (fileSize < kReaderFileSize) {
    return QStringLiteral("input.bmp is cut short (%1 of 161,078 bytes): being written? copy it "
                          "again")
        .arg(fileSize);
  }
  if (fileSize > kReaderFileSize) {
    return Fault(QStringLiteral("is %1 bytes long, not 161,078").arg(fileSize));
  }
  return {};
}

ReaderWatch::ReaderWatch(const QString& inputFile, const QString& workingCopy,
                         const QString& centreSkeleton)
    : inputFile_(inputFile), workingCopy_(workingCopy), centreSkeleton_(centreSkeleton) {}

// Uses lstat, so a link is stamped as itself and not as its target. A failed call gives the
// default stamp, with exists false.
ReaderWatch::Stamp ReaderWatch::StampOf(const QString& file) {
  Stamp stamp;
  struct stat info {};
  if (::lstat(QFile::encodeName(file).constData(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.size = info.st_size;
  stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  stamp.ctimeNs = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  stamp.inode = info.st_ino;
  return stamp;
}

QString ReaderWatch::Look() {
  const Stamp stamp = StampOf(inputFile_);
  const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
  // A time stamp in the future makes the difference negative, so such a file counts as unsettled
  // and is read on every look.
  const bool settled = nowNs - std::max(stamp.mtimeNs, stamp.ctimeNs) > kSettleNs;
  // The first look counts as a rewrite even when the file is missing and its stamp equals the
  // default one.
  rewritten_ = !looked_ || stamp != stamp_;
  if (!rewritten_ && settled) {
    changed_ = false;
    return fault_;
  }
  looked_ = true;
  // The stamp was taken before the read, so a write that lands during the read shows up as a new
  // stamp next time.
  stamp_ = stamp;
  const QByteArray before = content_;
  QByteArray bytes;
  qint64 size = 0;
  QString unread;
  // A file of another size is only read as far as its header.
  const qint64 wanted = stamp.size == kReaderFileSize ? kReaderFileSize + 1 : kReaderDataOffset;
  if (!stamp.exists) {
    fault_ = MissingReaderFileFault();
  } else if (!ReadDeskFile(inputFile_, wanted, &bytes, &size, &unread)) {
    fault_ = unread == LinkRefusal() ? LinkedReaderFileFault() : MissingReaderFileFault();
    bytes.clear();
  } else {
    // For a file stamped at the right size, the count of bytes really read is judged: one
    // truncated since the stamp is reported as cut short, and the extra byte asked for reveals one
    // that has grown.
    fault_ = ReaderFormatFault(bytes, stamp.size == kReaderFileSize ? bytes.size() : stamp.size);
  }
  content_ = fault_.isEmpty() ? bytes : QByteArray();
  // Going from a good frame to a fault counts as a change; one fault after another does not, as
  // both contents are empty.
  changed_ = content_ != before;
  return fault_;
}

bool ReaderWatch::RefreshWorkingCopy(QString* fault) {
  fault->clear();
  if (content_.isEmpty() || content_ == copied_) return false;
  QString reason;
  if (!ReplaceDeskFile(workingCopy_, content_, &reason)) {
    *fault = QStringLiteral("%1 cannot be written: %2")
                 .arg(QFileInfo(workingCopy_).fileName(), reason);
    return false;
  }
  // Set only after a successful write, so a failed one is tried again on the next call.
  copied_ = content_;
  return true;
}

QString ReaderWatch::PrepareCentreSkeleton() {
  QString reason;
  // With no path given, nothing is created and no fault is reported.
  if (centreSkeleton_.isEmpty() || CreateDeskFile(centreSkeleton_, &reason)) return {};
  return QStringLiteral("%1 cannot be written: %2")
      .arg(QFileInfo(centreSkeleton_).fileName(), reason);
}

}  // namespace printdesk
