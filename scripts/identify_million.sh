#!/usr/bin/env bash
# Times `ridgekit identify` over a desk database of a million records.
#
#   scripts/identify_million.sh [RIDGEKIT] [OLD_RIDGEKIT]
#
# The database is table1 as the desk program creates it, filled with copies
# of the 72 sample enrolled codes of fingers 102 to 110 (testdata/codes)
# under distinct IDs; only the last record, ID 1,000,000, holds finger 101
# (the enrolled code of 101_1). The probe is the primary code of 101_3 (22
# minutiae, a typical probe), so the first-match search has to compare every
# record and stops at the last one. The database is made once in
# $WORK (default /tmp/ridgekit-million) and kept for later runs.
# With OLD_RIDGEKIT, a build of the sequential scan, that one is timed too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/time_runs.sh"
TOOL="${1:-$ROOT/build/tool/ridgekit}"
OLD="${2:-}"
WORK="${WORK:-/tmp/ridgekit-million}"
RECORDS="${RECORDS:-1000000}"
RUNS="${RUNS:-5}"
mkdir -p "$WORK"
DB="$WORK/db1.mdb"

if [ ! -s "$DB" ] || [ "$(sqlite3 "$DB" 'SELECT count(*) FROM table1')" != "$RECORDS" ]; then
  rm -f "$DB"
  python3 - "$ROOT/testdata/codes" "$DB" "$WORK/probe.code" "$RECORDS" <<'EOF'
import sqlite3, sys
codes, db_path, probe_path, records = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def blocks(name):
    data = open(f"{codes}/{name}", "rb").read()
    return [data[i:i + 256] for i in range(0, len(data), 256)]
names = open(f"{codes}/fvc2002_db1_b.names").read().split()
enrolled, primary = blocks("fvc2002_db1_b.enrolled"), blocks("fvc2002_db1_b.primary")
others = [code for name, code in zip(names, enrolled) if not name.startswith("101_")]
open(probe_path, "wb").write(primary[names.index("101_3.bmp")])
db = sqlite3.connect(db_path)
# The desk's schema (recordstore/sqlite_schema.h).
db.execute("CREATE TABLE table1 ("
           " ID INTEGER NOT NULL"
           "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
           " finger BLOB NOT NULL CHECK (typeof(finger) = 'blob' AND length(finger) = 256),"
           " name TEXT, telephone TEXT, stamp_code TEXT, address TEXT, relation TEXT, extern TEXT)")
db.execute('CREATE UNIQUE INDEX "ID" ON table1 (ID)')
def rows():
    for n in range(1, records):
        yield (n, others[n % len(others)], f"Person {n}", f"555-{n:07d}", f"{n % 90000 + 10000}",
               f"{n} Long Street")
    yield (records, enrolled[names.index("101_1.bmp")], "Finger Owner", "555-0000000", "10000",
           "1 Short Street")
db.executemany("INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
               " VALUES (?, ?, ?, ?, ?, ?)", rows())
db.commit()
db.close()
EOF
fi

echo "database: $DB ($(du -h "$DB" | cut -f1), $RECORDS records); probe: primary code of 101_3"
"$TOOL" identify "$WORK/probe.code" --db "$DB"
time_runs "$RUNS" "$TOOL" identify "$WORK/probe.code" --db "$DB"
if [ -n "$OLD" ]; then
  echo "sequential scan ($OLD):"
  echo "  $(time_once "$OLD" identify "$WORK/probe.code" --db "$DB")"
fi
