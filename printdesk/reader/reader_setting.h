// Which reader the desk uses, and the reader bridge it runs for a USB reader.
//
//   reader=file           (the default) the operator copies images to input.bmp
//   reader=libfprint[:N]  a USB reader through libfprint: while F1 or F2 waits
//                         for a finger, the desk runs "ridgekit reader --device N
//                         --out <folder>/input.bmp --hold 3000" and stops it when the
//                         command ends, so the reader is never open while idle;
//                         input.bmp holds the empty reader before the bridge starts
//                         and after it has stopped, so that a finger an earlier
//                         bridge left there is never captured
//
// The setting comes from --reader on the command line, else from "reader" in
// printdesk.ini (QSettings' INI format) in the desk's folder. "reader_program"
// there names the ridgekit tool; by default it is looked for beside the desk
// (and in the build tree's tool folder), then on PATH.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QProcess;

namespace printdesk {

inline constexpr char kDeskSettingsFile[] = "printdesk.ini";

struct ReaderSetting {
  bool libfprint = false;
  int device = 0;   // libfprint's number of the reader, as "ridgekit reader --list" shows it
  QString program;  // the ridgekit tool; empty: found as described above
};

// "file", "libfprint" or "libfprint:N" (N from 0 to 99); nullopt and a
// sentence in *error for anything else.
std::optional<ReaderSetting> ParseReaderSetting(const QString& value, QString* error);

// --reader's value (null when not given) over printdesk.ini's in `folder`.
std::optional<ReaderSetting> LoadReaderSetting(const QString& folder, const QString& commandLine,
                                               QString* error);

// The program-wide choice, file until set. Main sets it once at start-up.
void SetReaderSetting(const ReaderSetting& setting);
const ReaderSetting& CurrentReaderSetting();

// The window's status line: "reader: <input.bmp's path>" for the file,
// "reader: USB reader N (libfprint), written to <path>" for a USB reader.
QString ReaderStatusLine(const ReaderSetting& setting, const QString& readerFile);

// The bridge as a child process. Not thread-safe: the window's thread only.
class ReaderBridge {
 public:
  ReaderBridge();
  ~ReaderBridge();
  ReaderBridge(const ReaderBridge&) = delete;
  ReaderBridge& operator=(const ReaderBridge&) = delete;

  // With a USB reader and no bridge running: lays the empty reader on
  // readerFile, starts a bridge writing it and waits (handling window events)
  // until the bridge has the reader open, it has ended, Esc was pressed, or 10
  // seconds have gone. Empty when it runs (or the reader is the file);
  // otherwise what went wrong, as a sentence, and no bridge runs.
  QString Start(const ReaderSetting& setting, const QString& readerFile);
  // Ends the bridge (SIGTERM, then a kill after 5 seconds), closing the
  // reader, and lays the empty reader on its file: the bridge may have been
  // stopped while a frame was still held there.
  void Stop();
  bool running() const;
  // The bridge's last fault sentence (with the lines that continue it) not
  // yet followed by progress; when the bridge has ended on a fault, that fault.
  QString Fault();

 private:
  void Read();
  // Stops the bridge after a failed start; returns `fault`.
  QString Failed(const QString& fault);
  std::unique_ptr<QProcess> process_;
  QString readerFile_;
  QByteArray out_, err_;
  QString fault_;
};

// The desk's one bridge.
ReaderBridge& DeskReaderBridge();

}  // namespace printdesk
