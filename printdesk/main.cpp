// printdesk: enrolls people with a fingerprint and their details, identifies a
// finger against the stored records, deletes and browses them.
//
//   printdesk [--dir DIR] [--store URL] [--reader file|libfprint[:N]] [--prepare-store]
//             | --help | --version
//
// `--prepare-store` only creates the database and the folder "res" in the
// working folder when they are missing, and ends.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "commands/match_setting.h"
#include "folder/desk_lock.h"
#include "folder/working_folder.h"
#include "reader/reader_setting.h"
#include "state/program_state.h"
#include "store/store_connection.h"
#include "store/store_location.h"
#include "window/main_window.h"
#include "window/message_box.h"

namespace {

// Printed whole to stdout by --help, before any Qt application object exists, so the help can be
// read without a display. A wrong command line does not print it: Usage writes one line to stderr
// that points here.
constexpr char kUsage[] =
    "usage: printdesk [--dir DIR] [--store URL] [--reader file|libfprint[:N]]\n"
    "                 [--prepare-store]\n"
    "       printdesk --help | --version\n"
    "\n"
    "Enrolls people (a fingerprint and their details) into the database db1.mdb and\n"
    "identifies a finger against the stored records. The reader is the file input.bmp\n"
    "in the working folder: put a finger on it by copying a 400x400 8-bit greyscale\n"
    "bitmap there (ridgekit convert makes one from any image), lift it by copying\n"
    "blank.bmp there. The window shows the file's full path.\n"
    "\n"
    "  --dir DIR        work in DIR (made when missing) instead of the default: the\n"
    "                   program's own directory, or ~/.local/share/printdesk for an\n"
    "                   installed program\n"
    "  --store URL      keep the records on a PostgreSQL server shared by several\n"
    "                   desks: a libpq URL postgresql://host:port/database?user=NAME\n"
    "                   (also store=URL in printdesk.ini in the working folder); the\n"
    "                   password comes from ~/.pgpass or PGPASSFILE, never the URL\n"
    "  --reader KIND    file (default): input.bmp as above; libfprint[:N]: the USB\n"
    "                   reader N (0) through 'ridgekit reader' while F1 or F2 waits;\n"
    "                   also reader=... in printdesk.ini in the working folder\n"
    "  --prepare-store  only create the database and the folder res, then end\n"
    "  --version        print the version and end\n"
    "  --help           print this help and end\n"
    "\n"
    "Keys: F1 enroll, F2 match, F3 delete, F4 record browser, F8 store the details,\n"
    "Esc quit or stop a capture.\n"
    "\n"
    "F2 compares the fingers' codes; with match=templates in printdesk.ini it compares\n"
    "their whole-finger templates and shows the best-scoring record, and F1 says when\n"
    "the finger already matches a stored record. Every enrollment stores both.\n"
    "\n"
    "The files of the working folder hold fingerprints: they are created for the user\n"
    "alone, or, with shared_group=GROUP in printdesk.ini, for the members of GROUP.\n"
    "\n"
    "It needs a display. Without one, run it on a virtual X server:\n"
    "  xvfb-run -a -s '-screen 0 1280x1024x24' printdesk\n"
    "or without any window at all: QT_QPA_PLATFORM=offscreen printdesk\n";

// Filled by the argument loop in main. The loop refuses empty values, so an empty string here
// means that the option was not given.
struct Options {
  bool prepareStore = false;
  QString dir;
  QString store;  // --store
  QString reader;  // --reader, null when not given
};

// Exit statuses: 0 done, 1 the store or folder cannot be prepared, 2 a wrong
// command line or no display.
constexpr int kBadUsage = 2;

// Returns the exit status so that a caller can report and leave main in one statement, return
// Usage(...). It also serves the reader and match settings that main rejects after the command
// line has been read.
int Usage(const char* problem) {
  std::fprintf(stderr, "printdesk: %s (see printdesk --help)\n", problem);
  return kBadUsage;
}

// Before Qt is started: Qt's own failure without a display aborts with
// advice ("Reinstalling the application may fix this problem") that helps
// nobody. True when a window can be shown, or the platform was chosen.
bool HasDisplay(std::string* why) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // A platform other than xcb, such as offscreen, needs no X server, so DISPLAY is not looked at.
  // A value starting with xcb goes on to the DISPLAY checks even under Wayland.
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
  // Wayland counts only while QT_QPA_PLATFORM is empty, which leaves the choice of platform to Qt.
  if (platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty()) return true;
  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty()) {
    *why = "DISPLAY is not set";
    return false;
  }
  // A local display ":N" (or ":N.S") listens on /tmp/.X11-unix/XN.
  if (display.startsWith(':')) {
    bool number = false;
    // For ":1.0", mid(1) gives "1.0", the part before the dot is "1", and the socket looked for is
    // /tmp/.X11-unix/X1. When that part is no number, the check is skipped and the display is
    // accepted.
    const int n = display.mid(1).split('.').value(0).toInt(&number);
    if (number && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
      *why = "no X server answers on DISPLAY " + display.toStdString();
      return false;
    }
  }
  // A display with a host part, such as "host:0", gets here unchecked. For a local one only the
  // socket file was seen to exist; no connection was tried, so Qt can still fail to open it.
  return true;
}

}  // namespace

// Arguments are settled first, then the Qt application object, the working folder, the settings
// and the store, each step using what the one before it gave. With --prepare-store the run ends
// once the store is prepared; otherwise it takes the desk lock, shows the window and stays in the
// event loop.
int main(int argc, char** argv) {
  Options options;
  // Arguments take effect from left to right: a wrong one before --help ends the run with status
  // 2, and a repeated option keeps its last value.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("printdesk %s\n", PRINTDESK_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--prepare-store") == 0) {
      options.prepareStore = true;
    } else if (std::strcmp(argv[i], "--reader") == 0) {
      // The increment steps onto the option's value, and the test against argc must come first
      // because argv[argc] is a null pointer. Whatever follows is taken as the value, even if it
      // looks like an option.
      if (++i == argc || argv[i][0] == '\0') return Usage("--reader wants file or libfprint[:N]");
      options.reader = QString::fromLocal8Bit(argv[i]);
    } else if (std::strcmp(argv[i], "--dir") == 0) {
      if (++i == argc || argv[i][0] == '\0') return Usage("--dir wants a folder");
      options.dir = QString::fromLocal8Bit(argv[i]);
    } else if (std::strcmp(argv[i], "--store") == 0) {
      if (++i == argc || argv[i][0] == '\0') return Usage("--store wants a postgresql:// URL");
      options.store = QString::fromLocal8Bit(argv[i]);
    } else {
      return Usage((std::string("unknown argument ") + argv[i]).c_str());
    }
  }

  // Declared ahead of the lock and the window so that it is destroyed after them; widgets must not
  // outlive the QApplication.
  std::unique_ptr<QCoreApplication> application;
  if (options.prepareStore) {
    // Without widgets no display is needed, so --prepare-store can run from a script or an
    // installer. Message boxes are out of reach on this path, which is why its errors go to
    // stderr.
    application = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    std::string why;
    if (!HasDisplay(&why)) {
      std::fprintf(stderr,
                   "printdesk: no display (%s); run it on a virtual X server with "
                   "xvfb-run -a printdesk, or without windows with "
                   "QT_QPA_PLATFORM=offscreen printdesk\n",
                   why.c_str());
      return kBadUsage;
    }
    application = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("printdesk"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PRINTDESK_VERSION));

  // The library reads and writes its files in the working directory, and the
  // program keeps its own there too.
  QString error;
  const QString folder =
      printdesk::PrepareWorkingFolder(QCoreApplication::applicationDirPath(), options.dir, &error);
  if (folder.isEmpty()) {
    if (options.prepareStore) {
      std::fprintf(stderr, "printdesk: %s\n", qPrintable(error));
    } else {
      printdesk::ShowMessage(error);
    }
    return 1;
  }
  // This changes the directory of the whole process: relative paths used from here on start at the
  // working folder, not where the program was started.
  QDir::setCurrent(folder);
  const std::optional<printdesk::ReaderSetting> reader =
      printdesk::LoadReaderSetting(folder, options.reader, &error);
  // A rejected setting ends the run with status 2, with --prepare-store as well.
  if (!reader) return Usage(qPrintable(error));
  printdesk::SetReaderSetting(*reader);
  const std::optional<printdesk::Matcher> matcher = printdesk::LoadMatchSetting(folder, &error);
  if (!matcher) return Usage(qPrintable(error));
  printdesk::SetMatchSetting(*matcher);
  const printdesk::StoreChoice store = printdesk::ChooseStore(folder, options.store);
  if (!store.error.isEmpty()) {
    std::fprintf(stderr, "printdesk: %s\n", qPrintable(store.error));
    if (!options.prepareStore) printdesk::ShowMessage(store.error);
    return 1;
  }
  const QString databasePath = store.location;

  // This path ends before the desk lock is taken and before any window is built.
  if (options.prepareStore) {
    const printdesk::StoreResult result = printdesk::PrepareStore(databasePath);
    if (!result.ok()) {
      std::fprintf(stderr, "printdesk: %s\n", qPrintable(result.error));
      return 1;
    }
    return 0;
  }

  printdesk::ShowLibraryReportsInMessageBoxes();

  printdesk::DeskLock lock(folder);
  // Without the lock the run ends here, before the window is built or the store is prepared.
  if (!lock.Acquire(&error)) {
    std::fprintf(stderr, "printdesk: %s\n", qPrintable(error));
    printdesk::ShowMessage(error);
    return 1;
  }

  printdesk::MainFrm window(folder, databasePath);
  // The path is read from the shared mymodule1, not from the local variable, and only after the
  // window has been constructed with it.
  const printdesk::StoreResult prepared = printdesk::PrepareStore(printdesk::mymodule1.databasePath);
  window.show();
  // Unlike under --prepare-store, a failure here does not end the program: the message appears
  // over the window already shown, and the event loop still starts.
  if (!prepared.ok()) printdesk::ShowMessage(prepared.error);
  return application->exec();
}
