// What the record browser works on: its own connection, open as long as its
// window, and the searches by number or by name. An editable table model over
// `table1` takes the filter this returns; the search value itself reaches the
// database only as a bound parameter, kept in a temporary table of the
// connection that the filter reads.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include "store/store_connection.h"

namespace printdesk {

// The query the browser starts with.
constexpr const char* kBrowserInitialQuery = "select * from [table1] order by [id]";

class BrowserSource {
 public:
  explicit BrowserSource(const QString& databasePath);

  StoreResult Open();
  QSqlDatabase database() { return connection_.database(); }

  // Records whose ID equals the number in `idText` when it is not empty
  // (a text that is no whole number selects none), else records whose name
  // equals `nameText` when it is not empty, else all. Blanks count as text.
  // *filter receives the condition for the model; empty means all records.
  StoreResult SetSearch(const QString& idText, const QString& nameText, QString* filter);

 private:
  StoreResult SetServerSearch(const QString& idText, const QString& nameText, QString* filter);

  StoreConnection connection_;
};

}  // namespace printdesk
