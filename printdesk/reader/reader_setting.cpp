#include "reader/reader_setting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include "folder/desk_files.h"
#include "folder/working_folder.h"
#include "state/program_state.h"

namespace printdesk {

namespace {

constexpr int kStartLimitMs = 10000;
constexpr int kStopLimitMs = 5000;
constexpr int kStartPollMs = 100;
// How long the bridge leaves a frame on the reader: the desk captures it in a
// few passes, then stops the bridge; a generous hold keeps a slow machine from
// missing it.
constexpr char kBridgeHoldMs[] = "3000";
// What the bridge prints once it has the reader open and the empty reader written.
constexpr char kBridgeReady[] = "ridgekit reader: using ";
constexpr char kBridgeLinePrefix[] = "ridgekit reader: ";

ReaderSetting& Current() {
  static ReaderSetting setting;
  return setting;
}

QString FindTool(const ReaderSetting& setting) {
  if (!setting.program.isEmpty()) return setting.program;
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {here + QStringLiteral("/ridgekit"), here + QStringLiteral("/../tool/ridgekit")})
    if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).absoluteFilePath();
  return QStandardPaths::findExecutable(QStringLiteral("ridgekit"));
}

// Complete lines of `buffer`, taken out of it.
QStringList TakeLines(QByteArray& buffer) {
  QStringList lines;
  qsizetype end;
  while ((end = buffer.indexOf('\n')) >= 0) {
    lines << QString::fromUtf8(buffer.left(end));
    buffer.remove(0, end + 1);
  }
  return lines;
}

// A line of the bridge opens a sentence with its prefix; the lines of a long
// sentence after its first (the advice on a udev rule) come without it.
bool OpensSentence(QString& line) {
  if (!line.startsWith(QLatin1String(kBridgeLinePrefix))) return false;
  line.remove(0, int(sizeof kBridgeLinePrefix) - 1);
  return true;
}

bool LayEmptyReader(const QString& readerFile, QString* error) {
  QString reason;
  if (ReplaceDeskFile(readerFile, EmptyReaderFrame(), &reason)) return true;
  *error = QStringLiteral("cannot lay the empty reader on %1 before the USB reader is used: %2")
               .arg(readerFile, reason);
  return false;
}

}  // namespace

std::optional<ReaderSetting> ParseReaderSetting(const QString& value, QString* error) {
  const QString text = value.trimmed();
  ReaderSetting setting;
  if (text == QLatin1String("file")) return setting;
  if (text == QLatin1String("libfprint")) {
    setting.libfprint = true;
    return setting;
  }
  if (text.startsWith(QLatin1String("libfprint:"))) {
    bool number = false;
    const QString digits = text.mid(10);
    const int device = digits.toInt(&number);
    if (number && device >= 0 && device <= 99 && !digits.startsWith('+') && !digits.startsWith('-')) {
      setting.libfprint = true;
      setting.device = device;
      return setting;
    }
  }
  *error = QStringLiteral("unknown reader '%1': use file, libfprint or libfprint:N (N the reader's "
                          "number from 0, as 'ridgekit reader --list' shows it)")
               .arg(value);
  return std::nullopt;
}

std::optional<ReaderSetting> LoadReaderSetting(const QString& folder, const QString& commandLine,
                                               QString* error) {
  const QSettings ini(QDir(folder).filePath(QString::fromLatin1(kDeskSettingsFile)), QSettings::IniFormat);
  QString value = commandLine;
  if (value.isNull()) value = ini.value(QStringLiteral("reader"), QStringLiteral("file")).toString();
  std::optional<ReaderSetting> setting = ParseReaderSetting(value, error);
  if (setting) setting->program = ini.value(QStringLiteral("reader_program")).toString();
  return setting;
}

void SetReaderSetting(const ReaderSetting& setting) { Current() = setting; }
const ReaderSetting& CurrentReaderSetting() { return Current(); }

QString ReaderStatusLine(const ReaderSetting& setting, const QString& readerFile) {
  if (!setting.libfprint) return QStringLiteral("reader: %1").arg(readerFile);
  return QStringLiteral("reader: USB reader %1 (libfprint), written to %2").arg(setting.device).arg(readerFile);
}

ReaderBridge::ReaderBridge() = default;
ReaderBridge::~ReaderBridge() { Stop(); }

bool ReaderBridge::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void ReaderBridge::Read() {
  if (!process_) return;
  out_ += process_->readAllStandardOutput();
  err_ += process_->readAllStandardError();
  // The two streams come apart, so their order within one read is unknown:
  // a fault read with progress is taken as the later (a reader unplugged
  // right after it saw a finger), and stays until the next progress.
  if (!TakeLines(out_).isEmpty() && process_->state() != QProcess::NotRunning) fault_.clear();
  for (QString line : TakeLines(err_)) {
    if (OpensSentence(line) || fault_.isEmpty()) {
      fault_ = line;
    } else {
      fault_ += QLatin1Char('\n') + line;
    }
  }
}

QString ReaderBridge::Start(const ReaderSetting& setting, const QString& readerFile) {
  if (!setting.libfprint || running()) return QString();
  Stop();
  fault_.clear();
  readerFile_ = readerFile;
  // Whatever an earlier bridge (or anyone) left on the reader is no finger
  // laid on it now.
  QString error;
  if (!LayEmptyReader(readerFile, &error)) return Failed(error);
  const QString tool = FindTool(setting);
  if (tool.isEmpty()) {
    return Failed(QStringLiteral("the USB reader needs the ridgekit tool, which is not beside the "
                                 "desk nor on PATH (set reader_program in printdesk.ini)"));
  }
  process_ = std::make_unique<QProcess>();
  out_.clear();
  err_.clear();
  process_->start(tool, {QStringLiteral("reader"), QStringLiteral("--device"), QString::number(setting.device),
                         QStringLiteral("--out"), readerFile, QStringLiteral("--hold"),
                         QString::fromLatin1(kBridgeHoldMs)});
  QEventLoop wait;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
  QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, &wait, &QEventLoop::quit);
  QObject::connect(process_.get(), &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(process_.get(), &QProcess::errorOccurred, &wait, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  QByteArray seen;
  while (clock.elapsed() < kStartLimitMs) {
    if (process_->state() == QProcess::NotRunning) break;
    seen += process_->peek(1 << 16);
    if (seen.contains(kBridgeReady)) return QString();
    seen.clear();
    // Esc (which clears captureRunning) ends the wait too.
    if (!mymodule1.captureRunning) break;
    limit.start(int(std::min<qint64>(kStartPollMs, kStartLimitMs - clock.elapsed())));
    wait.exec();
  }
  if (process_->state() != QProcess::NotRunning && !mymodule1.captureRunning) return QString();
  Read();
  if (process_->state() == QProcess::NotRunning) {
    if (!fault_.isEmpty()) return Failed(fault_);
    return Failed(process_->error() == QProcess::FailedToStart
                      ? QStringLiteral("cannot start the reader bridge %1: %2")
                            .arg(tool, process_->errorString())
                      : QStringLiteral("the reader bridge ended (status %1)")
                            .arg(process_->exitCode()));
  }
  return Failed(fault_.isEmpty() ? QStringLiteral("the USB reader did not open within 10 seconds")
                                 : fault_);
}

QString ReaderBridge::Failed(const QString& fault) {
  Stop();
  fault_ = fault;
  return fault;
}

void ReaderBridge::Stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(kStopLimitMs)) {
      process_->kill();
      process_->waitForFinished(kStopLimitMs);
    }
  }
  process_.reset();
  QString error;
  LayEmptyReader(readerFile_, &error);
}

QString ReaderBridge::Fault() {
  Read();
  if (process_ && process_->state() == QProcess::NotRunning && fault_.isEmpty())
    fault_ = QStringLiteral("the reader bridge ended (status %1)").arg(process_->exitCode());
  return fault_;
}

ReaderBridge& DeskReaderBridge() {
  static ReaderBridge bridge;
  return bridge;
}

}  // namespace printdesk
