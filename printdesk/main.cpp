// printdesk: enrolls people with a fingerprint and their details, identifies a
// finger against the stored records, deletes and browses them.
#include <QApplication>
#include <QDir>

#include "fpdll.h"
#include "main_frm.h"
#include "message_box.h"
#include "mymodule1.h"
#include "store_connection.h"

int main(int argc, char** argv) {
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
