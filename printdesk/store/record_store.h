// The fingerprint record store: `table1` in "db1.mdb" and one picture per
// record in the folder "res", both in the program's own directory; or
// `table1` and `pictures` on a PostgreSQL server shared by several desks
// (the "databasePath" is then the server's URL, store/store_location.h). Every
// operation opens the database afresh and closes it before it returns; it
// reports failures to its caller and never shows anything itself.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>

#include "library/feature_code.h"
#include "store/store_connection.h"

namespace printdesk {

// The texts of the main window's detail boxes, stored as typed.
struct PersonDetails {
  QString name;        // Text2
  QString telephone;   // Text3
  QString stamp_code;  // Text4 (post code)
  QString address;     // Text5
};

// Record numbers are the smallest free number from 1; the numbers up to this
// bound were always chosen that way, and the search goes on past it.
constexpr std::int32_t kHighestSearchedNumber = 100000;
// The largest record number: IDs are 32-bit signed integers.
constexpr std::int32_t kHighestRecordNumber = 2147483647;

class RecordStore {
 public:
  explicit RecordStore(const QString& databasePath);

  // "res/<id>.bmp": the picture of record `id`.
  QString PicturePath(std::int32_t id) const;
  // "tmp.bmp": the copy of "input.bmp" taken after every sample.
  QString WorkingCopyPath() const;

  // Stores `code` and `details` as a new record with the smallest free number
  // and copies the working picture as its picture. On failure nothing is
  // stored: the record and its picture go in together or not at all. On a
  // server a failure may also leave the outcome unknown (the result says so):
  // then a second save of the same code stores the record once, finding it
  // when the first did store it, with the details as now given.
  StoreResult SaveRecord(const FeatureCode& code, const PersonDetails& details,
                         std::int32_t* newId) const;
  // The same, with the whole-finger template of the enrollment's capture
  // (an ISO record; empty when the extraction found none) in the record's
  // own transaction: a record is stored with its template or not at all. A
  // store without the `templates` table (an older desk's that this desk
  // could not extend) keeps the record alone, as before.
  StoreResult SaveRecord(const FeatureCode& code, const QByteArray& templateRecord,
                         const PersonDetails& details, std::int32_t* newId) const;

  // The stored picture of record `id` (its file in "res", or its row of
  // `pictures` on a server); empty when there is none.
  StoreResult ReadPicture(std::int32_t id, QByteArray* bytes) const;

  // Deletes record `id` and its template in one transaction; *found tells
  // whether there was one. Its picture stays.
  StoreResult DeleteRecord(std::int32_t id, bool* found) const;

 private:
  StoreResult SaveOnServer(QSqlDatabase& database, const FeatureCode& code,
                           const QByteArray& templateRecord, const PersonDetails& details,
                           std::int32_t* newId) const;

  QString databasePath_;
  QString folder_;
};

}  // namespace printdesk
