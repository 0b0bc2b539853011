// The fingerprint record store: `table1` in "db1.mdb" and one picture per
// record in the folder "res", both in the program's own directory. Every
// operation opens the database afresh and closes it before it returns; it
// reports failures to its caller and never shows anything itself.
#pragma once

#include <QString>

#include <cstdint>

#include "mymodule1.h"
#include "store_connection.h"

namespace printdesk {

// The texts of the main window's detail boxes, stored as typed.
struct PersonDetails {
  QString name;        // Text2
  QString telephone;   // Text3
  QString stamp_code;  // Text4 (post code)
  QString address;     // Text5
};

// Record numbers are searched from 1 up to this bound; past it the record
// takes the number after it.
constexpr std::int32_t kHighestSearchedNumber = 100000;

class RecordStore {
 public:
  explicit RecordStore(const QString& databasePath);

  // "res/<id>.bmp": the picture of record `id`.
  QString PicturePath(std::int32_t id) const;
  // "tmp.bmp": the copy of "input.bmp" taken after every sample.
  QString WorkingCopyPath() const;

  // Stores `code` and `details` as a new record with the smallest free number
  // and copies the working picture as its picture. On failure nothing is
  // stored: the record and its picture go in together or not at all.
  StoreResult SaveRecord(const FeatureCode& code, const PersonDetails& details,
                         std::int32_t* newId) const;

  // Deletes record `id`; *found tells whether there was one. Its picture stays.
  StoreResult DeleteRecord(std::int32_t id, bool* found) const;

 private:
  QString databasePath_;
  QString folder_;
};

}  // namespace printdesk
