// The record store on a PostgreSQL server, shared by several desks and the
// tool: the same `table1` columns and meanings as db1.mdb, the pictures in a
// table of their own, and a change counter that every change of `table1`
// raises, so that a desk sees other desks' enrollments and deletions at its
// next match. The desk (Qt's PostgreSQL driver) and the tool (libpq) both
// create the schema from these statements; each is idempotent.
#pragma once

namespace ridgekit::recordstore {

// Statements in order; run them in one transaction.
inline constexpr const char* kPostgresSchema[] = {
    // Serializes concurrent first starts of several desks on an empty database.
    "SELECT pg_advisory_xact_lock(7319001)",
    // Unquoted names fold to lower case on the server; Qt's records and libpq
    // both find the columns as "id", "finger", ...
    "CREATE TABLE IF NOT EXISTS table1 ("
    " ID integer NOT NULL,"
    " finger bytea NOT NULL CHECK (octet_length(finger) = 256),"
    " name text, telephone text, stamp_code text, address text,"
    " relation text, extern text)",
    // A table1 partitioned over shard servers (scripts/sharded_store.sh)
    // keeps its unique indexes on the shards and an index "ID" of its own
    // that cannot be unique: the index is made only when it is missing.
    "DO $$ BEGIN"
    " IF to_regclass('\"ID\"') IS NULL THEN CREATE UNIQUE INDEX \"ID\" ON table1 (ID); END IF;"
    " END $$",
    // The frame each record was enrolled from (the picture "res/ID.bmp" of
    // db1.mdb), keyed by the record's number. Deleting a record keeps it, and
    // storing a record under a reused number replaces it, as with the files.
    "CREATE TABLE IF NOT EXISTS pictures ("
    " ID integer PRIMARY KEY,"
    " picture bytea NOT NULL)",
    // One row: raised by every statement that changes table1.
    "CREATE TABLE IF NOT EXISTS store_version ("
    " only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),"
    " version bigint NOT NULL)",
    "INSERT INTO store_version (only_row, version) VALUES (true, 0) ON CONFLICT DO NOTHING",
    // The token of the save that stored each record, chosen by the desk for
    // one enrollment: a save repeated after its commit went unanswered finds
    // its record here instead of storing it again. A table of its own, so
    // that table1 keeps its columns for older desks and the browser; a
    // number reused by a later save replaces its token. Older desks neither
    // read nor write it.
    "CREATE TABLE IF NOT EXISTS save_tokens ("
    " ID integer PRIMARY KEY,"
    " token uuid NOT NULL UNIQUE)",
    // The whole-finger template each record was enrolled with (its ISO/IEC
    // 19794-2:2005 record), keyed by the record's number, beside table1 so
    // that older desks and the browser keep their columns. A record without
    // one still matches by its code; storing a record under a reused number
    // replaces it, and deleting a record deletes it.
    "CREATE TABLE IF NOT EXISTS templates ("
    " ID integer PRIMARY KEY,"
    " template bytea NOT NULL CHECK (octet_length(template) BETWEEN 24 AND 4096))",
    "CREATE OR REPLACE FUNCTION raise_store_version() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN UPDATE store_version SET version = version + 1; RETURN NULL; END $$",
    "CREATE OR REPLACE TRIGGER table1_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE"
    " ON table1 FOR EACH STATEMENT EXECUTE FUNCTION raise_store_version()",
    // A change of the templates alone (a template added to an older record)
    // is seen by every desk's next match too.
    "CREATE OR REPLACE TRIGGER templates_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE"
    " ON templates FOR EACH STATEMENT EXECUTE FUNCTION raise_store_version()",
    // Whichever program deletes or renumbers a record (an older desk, the
    // record browser, the tool), its template goes or moves with it, so that
    // a number reused later never finds another finger's template.
    "CREATE OR REPLACE FUNCTION follow_record_template() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN"
    "  IF TG_OP = 'DELETE' OR NEW.ID IS DISTINCT FROM OLD.ID THEN"
    "   IF TG_OP = 'UPDATE' AND EXISTS (SELECT 1 FROM templates WHERE ID = NEW.ID) THEN"
    "    DELETE FROM templates WHERE ID = NEW.ID;"
    "   END IF;"
    "   IF EXISTS (SELECT 1 FROM templates WHERE ID = OLD.ID) THEN"
    "    IF TG_OP = 'UPDATE' THEN UPDATE templates SET ID = NEW.ID WHERE ID = OLD.ID;"
    "    ELSE DELETE FROM templates WHERE ID = OLD.ID; END IF;"
    "   END IF;"
    "  END IF;"
    "  RETURN NULL;"
    " END $$",
    "CREATE OR REPLACE TRIGGER table1_template_follows AFTER DELETE OR UPDATE OF ID ON table1"
    " FOR EACH ROW EXECUTE FUNCTION follow_record_template()",
};

// The lock a save holds, inside its transaction, while it chooses the
// smallest free number and inserts the record: saves from several desks are
// serialized and get distinct numbers; scans take no lock and never wait.
inline constexpr const char kSaveLock[] = "SELECT pg_advisory_xact_lock(7319002)";

// The current change counter.
inline constexpr const char kStoreVersion[] = "SELECT version FROM store_version";

}  // namespace ridgekit::recordstore
