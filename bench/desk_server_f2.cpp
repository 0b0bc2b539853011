// The desk's F2 on a server store whose server has the extension ridgekit,
// with the desk's own store code: one search of a primary code, its answer,
// its time and the process's peak resident memory before and after it (the
// desk holds no gallery of a server store, so the peak does not grow with
// the store).
//
//   desk_server_f2 URL CODE_FILE [LEVEL]
//
// Several at once stand for several desks pressing F2 together
// (scripts/identify_extension.sh runs 8).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "store/server_identify.h"

namespace {

// The process's peak resident set (VmHWM), in kB.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

const char* OutcomeName(printdesk::ServerIdentifyOutcome outcome) {
  switch (outcome) {
    case printdesk::ServerIdentifyOutcome::kNoExtension: return "no extension";
    case printdesk::ServerIdentifyOutcome::kNoRecords: return "no records";
    case printdesk::ServerIdentifyOutcome::kNoMatch: return "no match";
    case printdesk::ServerIdentifyOutcome::kMatch: return "match";
    case printdesk::ServerIdentifyOutcome::kFailed: return "failed";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: desk_server_f2 URL CODE_FILE [LEVEL]\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[2]));
  printdesk::FeatureCode code{};
  if (!file.open(QIODevice::ReadOnly) || file.size() != static_cast<qint64>(code.size()) ||
      file.read(reinterpret_cast<char*>(code.data()), code.size()) != file.size()) {
    std::fprintf(stderr, "desk_server_f2: %s: not a %zu-byte code\n", argv[2], code.size());
    return 2;
  }
  const int level = argc == 4 ? std::atoi(argv[3]) : 1;
  const long before = PeakResidentKb();
  QElapsedTimer clock;
  clock.start();
  printdesk::ScannedRecord matched;
  QString error;
  const printdesk::ServerIdentifyOutcome outcome =
      printdesk::IdentifyOnServer(QString::fromLocal8Bit(argv[1]), code, level, &matched, &error);
  const double seconds = clock.nsecsElapsed() / 1e9;
  std::printf("%s", OutcomeName(outcome));
  if (outcome == printdesk::ServerIdentifyOutcome::kMatch) std::printf(" ID %d", matched.id);
  if (outcome == printdesk::ServerIdentifyOutcome::kFailed)
    std::printf(" (%s)", qPrintable(error));
  std::printf(" in %.3f s; peak memory %.1f MB before the search, %.1f MB after\n", seconds,
              before / 1024.0, PeakResidentKb() / 1024.0);
  return outcome == printdesk::ServerIdentifyOutcome::kMatch ||
                 outcome == printdesk::ServerIdentifyOutcome::kNoMatch
             ? 0
             : 1;
}
