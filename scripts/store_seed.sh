# Sourced by the extension's timing scripts: the SQL that fills table1 with
# the records of scripts/identify_million.sh, fast, on the server itself,
# and the timed searches through the extension.
# seed_sql prints a statement that makes the table seed (k, finger): the 72
# sample enrolled codes of fingers 102 to 110 in the order of their names,
# k from 0, and the enrolled code of 101_1 under k = -1.
# fill_sql FROM TO LAST prints the INSERT of records FROM..TO: record n holds
# seed k = n mod 72 (as identify_million.sh stores them), record LAST the
# code of 101_1; the details are those of identify_million.sh.
seed_sql() {
  python3 - "$ROOT/testdata/codes" <<'PYTHON'
import sys
codes = sys.argv[1]
def blocks(name):
    data = open(f"{codes}/{name}", "rb").read()
    return [data[i:i + 256] for i in range(0, len(data), 256)]
names = open(f"{codes}/fvc2002_db1_b.names").read().split()
enrolled = blocks("fvc2002_db1_b.enrolled")
others = [code for name, code in zip(names, enrolled) if not name.startswith("101_")]
rows = [f"({k}, '\\x{code.hex()}'::bytea)" for k, code in enumerate(others)]
rows.append(f"(-1, '\\x{enrolled[names.index('101_1.bmp')].hex()}'::bytea)")
print("CREATE TEMP TABLE seed (k integer, finger bytea); INSERT INTO seed VALUES " + ", ".join(rows) + ";")
PYTHON
}
fill_sql() {
  local from="$1" to="$2" last="$3"
  cat <<SQL
INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)
  SELECT n, s.finger, 'Person ' || n, '555-' || lpad(n::text, 7, '0'), (n % 90000 + 10000)::text,
         n || ' Long Street'
  FROM generate_series($from, LEAST($to, $last - 1)) AS n JOIN seed AS s ON s.k = n % 72;
INSERT INTO table1 (ID, finger, name, telephone, stamp_code, address)
  SELECT $last, finger, 'Finger Owner', '555-0000000', '10000', '1 Short Street'
  FROM seed WHERE k = -1 AND $last BETWEEN $from AND $to;
SQL
}
# The probe's primary code (101_3) as hex, for psql's decode(:'probe', 'hex').
probe_hex() {
  python3 - "$ROOT/testdata/codes" <<'PYTHON'
import sys
codes = sys.argv[1]
names = open(f"{codes}/fvc2002_db1_b.names").read().split()
data = open(f"{codes}/fvc2002_db1_b.primary", "rb").read()
i = names.index("101_3.bmp")
print(data[i * 256:(i + 1) * 256].hex())
PYTHON
}

# time_searches URL WORK RUNS WHERE: each of the three searches for the
# probe (probe_hex) through psql as a client of URL: its answer (also kept
# in WORK/SEARCH.extension), then RUNS timed runs (time_runs). WORK/SEARCH.sql
# holds the statement.
time_searches() {
  local url="$1" work="$2" runs="$3" where="$4" probe s sql
  probe="$(probe_hex)"
  for s in first best top; do
    case $s in
      first) sql="SELECT * FROM fp_identify_first(decode(:'probe', 'hex'));" ;;
      best) sql="SELECT * FROM fp_identify_best(decode(:'probe', 'hex'));" ;;
      top) sql="SELECT * FROM fp_identify_top(decode(:'probe', 'hex'), 5);" ;;
    esac
    echo "$sql" >"$work/$s.sql"
    psql -X -q -A -t -w -v probe="$probe" -d "$url" -f "$work/$s.sql" >"$work/$s.extension"
    echo "$s $where (id|score|result): $(tr '\n' ' ' <"$work/$s.extension")"
    time_runs "$runs" psql -X -q -A -t -w -v probe="$probe" -d "$url" -f "$work/$s.sql"
  done
}
