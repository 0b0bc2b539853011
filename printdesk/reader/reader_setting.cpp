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
    QString line = QString::fromUtf8(buffer.left(end));
    buffer.remove(0, end + 1);
    if (line.startsWith(QLatin1String(kBridgeLinePrefix))) line.remove(0, int(sizeof kBridgeLinePrefix) - 1);
    lines << line;
  }
  return lines;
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
  for (const QString& line : TakeLines(err_)) fault_ = line;
  if (!TakeLines(out_).isEmpty() && process_->state() != QProcess::NotRunning) fault_.clear();
}

QString ReaderBridge::Start(const ReaderSetting& setting, const QString& readerFile) {
  if (!setting.libfprint || running()) return QString();
  Stop();
  const QString tool = FindTool(setting);
  if (tool.isEmpty()) {
    fault_ = QStringLiteral("the USB reader needs the ridgekit tool, which is not beside the desk "
                            "nor on PATH (set reader_program in printdesk.ini)");
    return fault_;
  }
  process_ = std::make_unique<QProcess>();
  fault_.clear();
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
    if (fault_.isEmpty())
      fault_ = process_->error() == QProcess::FailedToStart
                   ? QStringLiteral("cannot start the reader bridge %1: %2").arg(tool, process_->errorString())
                   : QStringLiteral("the reader bridge ended (status %1)").arg(process_->exitCode());
    return fault_;
  }
  if (fault_.isEmpty()) fault_ = QStringLiteral("the USB reader did not open within 10 seconds");
  return fault_;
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
