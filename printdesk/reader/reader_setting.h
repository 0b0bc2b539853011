// Which reader the desk uses, and the reader bridge it runs for a USB reader.
//
//   reader=file           (the default) the operator copies images to input.bmp
//   reader=libfprint[:N]  a USB reader through libfprint: while F1 or F2 waits
//                         for a finger, the desk runs "ridgekit reader --device N
//                         --out <folder>/input.bmp --hold 3000" and stops it when the
//                         command ends, so the reader is never open while idle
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

  // With a USB reader and no bridge running: starts one writing readerFile
  // and waits (handling window events) until it has laid the empty reader
  // there, it has ended, Esc was pressed, or 10 seconds have gone. Empty when it runs (or the
  // reader is the file); otherwise what went wrong, as a sentence.
  QString Start(const ReaderSetting& setting, const QString& readerFile);
  // Ends the bridge (SIGTERM, then a kill after 5 seconds), closing the reader.
  void Stop();
  bool running() const;
  // The bridge's last fault sentence not yet followed by progress; when the
  // bridge has ended on a fault, that fault.
  QString Fault();

 private:
  void Read();
  std::unique_ptr<QProcess> process_;
  QByteArray out_, err_;
  QString fault_;
};

// The desk's one bridge.
ReaderBridge& DeskReaderBridge();

}  // namespace printdesk
