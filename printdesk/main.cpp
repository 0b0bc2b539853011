// printdesk: enrolls people with a fingerprint and their details, identifies a
// finger against the stored records, deletes and browses them.
//
// `printdesk --prepare-store` only creates the database and the folder "res"
// beside the program when they are missing, and ends.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "fpdll.h"
#include "main_frm.h"
#include "message_box.h"
#include "mymodule1.h"
#include "store_connection.h"

namespace {

int PrepareStoreOnly(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QString databasePath =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("db1.mdb"));
  const printdesk::StoreResult result = printdesk::PrepareStore(databasePath);
  if (!result.ok()) {
    std::fprintf(stderr, "printdesk: %s\n", qPrintable(result.error));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--prepare-store") == 0) {
    return PrepareStoreOnly(argc, argv);
  }
  QApplication application(argc, argv);
  // The library reads and writes its files in the working directory, and the
  // program keeps its own beside itself: both are the program's directory.
  const QString programDir = QCoreApplication::applicationDirPath();
  QDir::setCurrent(programDir);

  printdesk::fpdll::SetFailureReporter(printdesk::ShowMessage);
  printdesk::fpdll::SetWarningSink(printdesk::ShowLibraryWarning);

  printdesk::MainFrm window(programDir);
  const printdesk::StoreResult prepared = printdesk::PrepareStore(printdesk::mymodule1.databasePath);
  window.show();
  if (!prepared.ok()) printdesk::ShowMessage(prepared.error);
  return application.exec();
}
