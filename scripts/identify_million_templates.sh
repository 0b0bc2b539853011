#!/usr/bin/env bash
# Times `ridgekit identify --matcher templates` over a desk database of a
# million records, each with its template.
#
#   scripts/identify_million_templates.sh [RIDGEKIT] [SAMPLE_DIR]
#
# The database is table1 and templates as the desk creates them: the records
# are copies of the enrolled codes of fingers 102 to 110 (testdata/codes),
# each with the whole-finger template of the same image (extract --template
# of the sample set's images, 72 templates of 14 to 72 minutiae) under
# distinct IDs; only the last record, ID 1,000,000, holds finger 101 (the
# code and template of 101_1). The probe is the template of 101_3, so the
# first-match search compares every record and stops at the last one. The
# tool's --stats line gives the time to read the records and fill the
# gallery apart from the time of the search, and the gallery's memory an
# entry (FP_TemplateGalleryMemory). The database is made once in $WORK
# (default /tmp/ridgekit-million-templates) and kept for later runs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/time_runs.sh"
TOOL="${1:-$ROOT/build/tool/ridgekit}"
SAMPLE="${2:-$ROOT/../shared/data/fingerprints/FVC2002_DB1_B}"
WORK="${WORK:-/tmp/ridgekit-million-templates}"
RECORDS="${RECORDS:-1000000}"
RUNS="${RUNS:-3}"
mkdir -p "$WORK/templates"
DB="$WORK/db1.mdb"

for image in "$SAMPLE"/*_*.bmp; do
  name="$(basename "$image" .bmp)"
  [ -s "$WORK/templates/$name.tpl" ] ||
    "$TOOL" extract "$image" --contrast none --template "$WORK/templates/$name.tpl" >/dev/null
done
cp "$WORK/templates/101_3.tpl" "$WORK/probe.tpl"

if [ ! -s "$DB" ] || [ "$(sqlite3 "$DB" 'SELECT count(*) FROM templates')" != "$RECORDS" ]; then
  rm -f "$DB"
  python3 - "$ROOT/testdata/codes" "$WORK/templates" "$DB" "$RECORDS" <<'PY'
import sqlite3, sys
codes, templates, db_path, records = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def blocks(name):
    data = open(f"{codes}/{name}", "rb").read()
    return [data[i:i + 256] for i in range(0, len(data), 256)]
names = open(f"{codes}/fvc2002_db1_b.names").read().split()
enrolled = blocks("fvc2002_db1_b.enrolled")
def template(name):
    return open(f"{templates}/{name[:-4]}.tpl", "rb").read()
others = [(code, template(name)) for name, code in zip(names, enrolled) if not name.startswith("101_")]
owner = (enrolled[names.index("101_1.bmp")], template("101_1.bmp"))
db = sqlite3.connect(db_path)
# The desk's schema (recordstore/sqlite_schema.h).
db.execute("CREATE TABLE table1 ("
           " ID INTEGER NOT NULL"
           "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
           " finger BLOB NOT NULL CHECK (typeof(finger) = 'blob' AND length(finger) = 256),"
           " name TEXT, telephone TEXT, stamp_code TEXT, address TEXT, relation TEXT, extern TEXT)")
db.execute('CREATE UNIQUE INDEX "ID" ON table1 (ID)')
db.execute("CREATE TABLE templates ("
           " ID INTEGER PRIMARY KEY"
           "  CHECK (typeof(ID) = 'integer' AND ID BETWEEN -2147483648 AND 2147483647),"
           " template BLOB NOT NULL"
           "  CHECK (typeof(template) = 'blob' AND length(template) BETWEEN 24 AND 4096))")
def record(n):
    return owner if n == records else others[n % len(others)]
db.executemany("INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)"
               " VALUES (?, ?, ?, ?, ?, ?)",
               ((n, record(n)[0], f"Person {n}", f"555-{n:07d}", f"{n % 90000 + 10000}",
                 f"{n} Long Street") for n in range(1, records + 1)))
db.executemany("INSERT INTO templates (ID, template) VALUES (?, ?)",
               ((n, record(n)[1]) for n in range(1, records + 1)))
db.commit()
db.close()
PY
fi

echo "database: $DB ($(du -h "$DB" | cut -f1), $RECORDS records with templates); probe: template of 101_3"
"$TOOL" identify --matcher templates "$WORK/probe.tpl" --db "$DB" --stats
echo "identify --matcher templates (a template file as the probe):"
time_runs "$RUNS" "$TOOL" identify --matcher templates "$WORK/probe.tpl" --db "$DB"
echo "the same with --stats (load and search apart), each run:"
for r in $(seq "$RUNS"); do
  "$TOOL" identify --matcher templates "$WORK/probe.tpl" --db "$DB" --stats 2>&1 >/dev/null | tail -1
done
