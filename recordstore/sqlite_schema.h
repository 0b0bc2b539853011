// The record store in the desk's database file db1.mdb: `table1` with its
// unique index "ID" and the records' templates, as the desk creates it when the file is new and as
// `ridgekit store copy` creates it in a new destination. Each statement is
// idempotent.
#pragma once

namespace ridgekit::recordstore {

// The checks keep what the record browser writes within the column types:
// a 32-bit record number and an untouched 256-byte code.
inline constexpr const char* kSqliteSchema[] = {
    "CREATE TABLE IF NOT EXISTS table1 ("
    " ID INTEGER NOT NULL"
    "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
    " finger BLOB NOT NULL CHECK (typeof(finger) = 'blob' AND length(finger) = 256),"
    " name TEXT, telephone TEXT, stamp_code TEXT, address TEXT,"
    " relation TEXT, extern TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS \"ID\" ON table1 (ID)",
    // The whole-finger template each record was enrolled with (its ISO/IEC
    // 19794-2:2005 record), beside table1 so that older desks and the record
    // browser keep their columns. A record without one still matches by its
    // code; storing a record under a reused number replaces it, and deleting
    // a record deletes it.
    "CREATE TABLE IF NOT EXISTS templates ("
    " ID INTEGER PRIMARY KEY"
    "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
    " template BLOB NOT NULL"
    "  CHECK (typeof(template) = 'blob' AND length(template) BETWEEN 24 AND 4096))",
    // Whichever program deletes or renumbers a record (an older desk, the
    // record browser, the tool), its template goes or moves with it, so that
    // a number reused later never finds another finger's template.
    "CREATE TRIGGER IF NOT EXISTS table1_deleted_template AFTER DELETE ON table1"
    " BEGIN DELETE FROM templates WHERE ID = OLD.ID; END",
    "CREATE TRIGGER IF NOT EXISTS table1_renumbered_template AFTER UPDATE OF ID ON table1"
    " WHEN NEW.ID IS NOT OLD.ID"
    " BEGIN"
    "  DELETE FROM templates WHERE ID = NEW.ID AND typeof(NEW.ID) = 'integer';"
    "  UPDATE templates SET ID = NEW.ID WHERE ID = OLD.ID AND typeof(NEW.ID) = 'integer'"
    "   AND NEW.ID BETWEEN -2147483648 AND 2147483647;"
    "  DELETE FROM templates WHERE ID = OLD.ID;"
    " END",
};

// How long a connection to db1.mdb waits for another program's lock before
// it gives up: longer than any commit of the desk or the tool takes.
inline constexpr int kSqliteBusyTimeoutMs = 10000;

}  // namespace ridgekit::recordstore
