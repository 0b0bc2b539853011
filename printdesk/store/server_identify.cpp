#include "store/server_identify.h"

#include <QByteArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "store/store_connection.h"
#include "store/store_location.h"

namespace printdesk {

namespace {

bool HasExtension(QSqlDatabase& database, bool* has, QString* error) {
  QSqlQuery query(database);
  if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'ridgekit'")) ||
      !query.next()) {
    *error = query.lastError().text();
    return false;
  }
  *has = query.value(0).toInt() > 0;
  return true;
}

}  // namespace

ServerIdentifyOutcome IdentifyOnServer(const QString& databasePath, const FeatureCode& primaryCode,
                                       std::int32_t level, ScannedRecord* matched, QString* error) {
  if (!IsServerStore(databasePath)) return ServerIdentifyOutcome::kNoExtension;
  StoreConnection connection(databasePath);
  const StoreResult opened = connection.Open();
  if (!opened.ok()) {
    *error = opened.error;
    return ServerIdentifyOutcome::kFailed;
  }
  bool has = false;
  if (!HasExtension(connection.database(), &has, error)) return ServerIdentifyOutcome::kFailed;
  if (!has) return ServerIdentifyOutcome::kNoExtension;
  // Whether there are records, and the first that matches, in one query.
  QSqlQuery query(connection.database());
  query.setForwardOnly(true);
  if (!query.prepare(QStringLiteral(
          "SELECT EXISTS (SELECT 1 FROM table1), t.ID, t.finger, t.name, t.telephone,"
          " t.stamp_code, t.address"
          " FROM (SELECT 1) AS one"
          " LEFT JOIN fp_identify_first(CAST(? AS bytea), CAST(? AS integer)) AS f ON true"
          " LEFT JOIN table1 AS t ON t.ID = f.id"))) {
    *error = query.lastError().text();
    return ServerIdentifyOutcome::kFailed;
  }
  query.addBindValue(QByteArray(reinterpret_cast<const char*>(primaryCode.data()),
                                static_cast<int>(primaryCode.size())));
  query.addBindValue(level);
  if (!query.exec() || !query.next()) {
    *error = query.lastError().text();
    return ServerIdentifyOutcome::kFailed;
  }
  if (!query.value(0).toBool()) return ServerIdentifyOutcome::kNoRecords;
  if (query.value(1).isNull()) return ServerIdentifyOutcome::kNoMatch;
  matched->id = query.value(1).toInt();
  matched->finger = query.value(2).toByteArray();
  matched->name = query.value(3).toString();
  matched->telephone = query.value(4).toString();
  matched->stamp_code = query.value(5).toString();
  matched->address = query.value(6).toString();
  return ServerIdentifyOutcome::kMatch;
}

}  // namespace printdesk
