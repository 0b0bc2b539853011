// printdesk: enrolls people with a fingerprint and their details, identifies a
// finger against the stored records, deletes and browses them.
//
// `printdesk --prepare-store` only creates the database and the folder "res"
// beside the program when they are missing, and ends.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "main_frm.h"
#include "message_box.h"
#include "mymodule1.h"
#include "store_connection.h"
#include "working_folder.h"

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
  QCoreApplication::setApplicationName(QStringLiteral("printdesk"));
  // The library reads and writes its files in the working directory, and the
  // program keeps its own there too: the program's directory, or for an
  // installed program the user's data directory.
  QString error;
  const QString folder = printdesk::PrepareWorkingFolder(QCoreApplication::applicationDirPath(), &error);
  if (folder.isEmpty()) {
    printdesk::ShowMessage(error);
    return 1;
  }
  QDir::setCurrent(folder);

  printdesk::ShowLibraryReportsInMessageBoxes();

  printdesk::MainFrm window(folder);
  const printdesk::StoreResult prepared = printdesk::PrepareStore(printdesk::mymodule1.databasePath);
  window.show();
  if (!prepared.ok()) printdesk::ShowMessage(prepared.error);
  return application.exec();
}
