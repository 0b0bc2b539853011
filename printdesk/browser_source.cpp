/*
 * Turns what the operator types into a filter for the record browser without putting the typed
 * text into SQL. Open creates a temporary table, so it has to succeed before SetSearch, which
 * stores the wanted number or name there as a bound value. The caller gets back a fixed condition
 * whose subquery reads that row. A number takes precedence over a name, and two empty texts give
 * an empty filter.
 */
#include "browser_source.h"

#include <QSqlQuery>
#include <QVariant>

namespace printdesk {
namespace {

// A temporary table is visible only to the connection that made it, so the filters work only in
// queries on connection_.
constexpr const char* kCreateSearchTable =
    "CREATE TEMP TABLE IF NOT EXISTS browser_search (id INTEGER, name TEXT)";
constexpr const char* kIdFilter = "ID = (SELECT id FROM temp.browser_search)";
constexpr const char* kNameFilter =
    "name = (SELECT name FROM temp.browser_search) COLLATE UNICODE_NOCASE";

}  // namespace

BrowserSource::BrowserSource(const QString& databasePath) : connection_(databasePath) {}

StoreResult BrowserSource::Open() {
  StoreResult result = connection_.Open();
  if (!result.ok()) return result;
  QSqlQuery create(connection_.database());
  if (!create.exec(QString::fromLatin1(kCreateSearchTable))) {
    return StoreResult::Failure(QStringLiteral("Cannot prepare the search"), create.lastError());
  }
  return result;
}

StoreResult BrowserSource::SetSearch(const QString& idText, const QString& nameText,
                                     QString* filter) {
  QVariant id;  // NULL: equal to no record number
  QVariant name;
  if (!idText.isEmpty()) {
    bool whole = false;
    const int number = idText.toInt(&whole);
    // Text such as "12x" leaves id NULL, yet the filter is still set, so no record is shown
    // instead of every record.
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
  // The old row goes first: the filters' subqueries expect a single row.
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

}  // namespace printdesk
