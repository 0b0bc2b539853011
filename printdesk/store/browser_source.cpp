/*
 * Turns the browser's number or name text into a condition for its table model. Open connects and
 * creates a temporary table; SetSearch refills it and returns fixed condition text that reads it,
 * so Open has to succeed first. For db1.mdb the table holds the value searched for and the
 * database compares; on a server it holds the numbers of the records already picked. The condition
 * works only on this connection, and a later search that is not empty changes what an earlier
 * condition selects.
 */
#include "store/browser_source.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "name_collation.h"

namespace printdesk {
namespace {

constexpr const char* kCreateSearchTable =
    "CREATE TEMP TABLE IF NOT EXISTS browser_search (id INTEGER, name TEXT)";
constexpr const char* kIdFilter = "ID = (SELECT id FROM temp.browser_search)";
// UNICODE_NOCASE is not built into SQLite, so the connection must have it registered before this
// filter runs.
constexpr const char* kNameFilter =
    "name = (SELECT name FROM temp.browser_search) COLLATE UNICODE_NOCASE";

// On a server the connection's temporary table holds the numbers of the
// records the search selects; the desk picks them by the name rule of
// db1.mdb (see record_scan.cpp).
constexpr const char* kCreateServerSearchTable =
    "CREATE TEMP TABLE IF NOT EXISTS browser_search (id integer)";
constexpr const char* kServerFilter = "ID IN (SELECT id FROM browser_search)";

bool SameName(const QString& stored, const QString& wanted) {
  return ridgekit::casefold::CompareFolded(stored.toStdString(), wanted.toStdString()) == 0;
}

StoreResult SearchFailure(const QSqlQuery& query) {
  return StoreResult::Failure(QStringLiteral("Cannot prepare the search"), query.lastError());
}

}  // namespace

BrowserSource::BrowserSource(const QString& databasePath) : connection_(databasePath) {}

StoreResult BrowserSource::Open() {
  StoreResult result = connection_.Open();
  if (!result.ok()) return result;
  QSqlQuery create(connection_.database());
  const char* const statement =
      connection_.onServer() ? kCreateServerSearchTable : kCreateSearchTable;
  if (!create.exec(QString::fromLatin1(statement))) {
    return StoreResult::Failure(QStringLiteral("Cannot prepare the search"), create.lastError());
  }
  return result;
}

StoreResult BrowserSource::SetSearch(const QString& idText, const QString& nameText,
                                     QString* filter) {
  if (connection_.onServer()) return SetServerSearch(idText, nameText, filter);
  QVariant id;  // NULL: equal to no record number
  QVariant name;
  // The number wins when both texts are given. "12" is stored as 12; "12a" or "3000000000" fails
  // toInt and leaves NULL, so the filter matches no record instead of all.
  if (!idText.isEmpty()) {
    bool whole = false;
    const int number = idText.toInt(&whole);
    if (whole) id = number;
    *filter = QString::fromLatin1(kIdFilter);
  } else if (!nameText.isEmpty()) {
    name = nameText;
    *filter = QString::fromLatin1(kNameFilter);
  } else {
    filter->clear();
    return StoreResult::Success();
  }
  QSqlQuery query(connection_.database());
  // The filters read a single value from the table, so the previous search's row has to go first.
  if (!query.exec(QStringLiteral("DELETE FROM temp.browser_search"))) {
    return StoreResult::Failure(QStringLiteral("Cannot prepare the search"), query.lastError());
  }
  query.prepare(QStringLiteral("INSERT INTO temp.browser_search (id, name) VALUES (?, ?)"));
  query.addBindValue(id);
  query.addBindValue(name);
  if (!query.exec()) {
    return StoreResult::Failure(QStringLiteral("Cannot prepare the search"), query.lastError());
  }
  return StoreResult::Success();
}

StoreResult BrowserSource::SetServerSearch(const QString& idText, const QString& nameText,
                                           QString* filter) {
  if (idText.isEmpty() && nameText.isEmpty()) {
    filter->clear();
    return StoreResult::Success();
  }
  QSqlDatabase database = connection_.database();
  QStringList ids;  // numbers the desk formats itself, passed as one array value
  if (!idText.isEmpty()) {
    bool whole = false;
    const int number = idText.toInt(&whole);
    if (whole) ids << QString::number(number);
  } else {
    QSqlQuery names(database);
    // The rows are walked once, so the driver need not keep them for going back.
    names.setForwardOnly(true);
    if (!names.exec(QStringLiteral("SELECT ID, name FROM table1"))) return SearchFailure(names);
    while (names.next()) {
      if (SameName(names.value(1).toString(), nameText)) ids << names.value(0).toString();
    }
    // next() also returns false on an error; without this check a partial list would pass for the
    // full result.
    if (names.lastError().isValid()) return SearchFailure(names);
  }
  QSqlQuery query(database);
  if (!query.exec(QStringLiteral("DELETE FROM browser_search"))) return SearchFailure(query);
  query.prepare(QStringLiteral("INSERT INTO browser_search (id) SELECT unnest(CAST(? AS integer[]))"));
  // Numbers 3 and 7 become "{3,7}" and unnest to two rows; an empty list becomes "{}", which
  // inserts none, so the filter selects no record.
  query.addBindValue(QStringLiteral("{%1}").arg(ids.join(QLatin1Char(','))));
  if (!query.exec()) return SearchFailure(query);
  *filter = QString::fromLatin1(kServerFilter);
  return StoreResult::Success();
}

}  // namespace printdesk
