#!/usr/bin/env bash
# Times `ridgekit identify --db postgresql://...` over a record store of a
# million records on a PostgreSQL server of its own, and `ridgekit store copy`
# of those records from db1.mdb into it.
#
#   scripts/identify_million_postgres.sh [RIDGEKIT]
#
# The records are those of scripts/identify_million.sh (made there if
# missing, in $WORK, default /tmp/ridgekit-million): copies of the 72 sample
# enrolled codes of fingers 102 to 110, finger 101 only in the last record,
# ID 1,000,000; the probe is 101_3's primary code. The server is a throwaway
# one in $WORK/pg (initdb of the installed PostgreSQL, 127.0.0.1 and a free
# port, the login role desk with a random password in a PGPASSFILE; run as
# the user postgres when this runs as root); it is stopped at the end, its
# data kept for the next run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/time_runs.sh"
TOOL="$(realpath "${1:-$ROOT/build/tool/ridgekit}")"
WORK="${WORK:-/tmp/ridgekit-million}"
RECORDS="${RECORDS:-1000000}"
RUNS="${RUNS:-5}"
export WORK RECORDS

if [ ! -s "$WORK/db1.mdb" ] || [ "$(sqlite3 "$WORK/db1.mdb" 'SELECT count(*) FROM table1')" != "$RECORDS" ]; then
  RUNS=1 "$ROOT/scripts/identify_million.sh" "$TOOL" >/dev/null
fi

PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
PGROOT="$WORK/pg"
AS=()
if [ "$(id -u)" -eq 0 ]; then AS=(runuser -u postgres --); fi
PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
if [ ! -d "$PGROOT/data" ]; then
  mkdir -p "$PGROOT"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PGROOT"
  "${AS[@]}" "$PGBIN/initdb" -D "$PGROOT/data" -U pgadmin -E UTF8 --no-locale \
    --auth-local=trust --auth-host=scram-sha-256 >/dev/null
  PASSWORD="$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  printf '127.0.0.1:*:*:desk:%s\n' "$PASSWORD" >"$WORK/pgpass"
  chmod 600 "$WORK/pgpass"
  printf "listen_addresses = '127.0.0.1'\nunix_socket_directories = '%s'\n" "$PGROOT" \
    >>"$PGROOT/data/postgresql.conf"
  FIRST=1
fi
printf 'port = %s\n' "$PORT" >>"$PGROOT/data/postgresql.conf"
"${AS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -l "$PGROOT/server.log" -w start >/dev/null
trap '"${AS[@]}" "$PGBIN/pg_ctl" -D "$PGROOT/data" -m fast -w stop >/dev/null' EXIT
psql_admin() { "$PGBIN/psql" -X -q -A -t -h "$PGROOT" -p "$PORT" -U pgadmin "$@"; }
if [ "${FIRST:-0}" = 1 ]; then
  PASSWORD="$(cut -d: -f5 "$WORK/pgpass")"
  psql_admin -d postgres -c "CREATE ROLE desk LOGIN PASSWORD '$PASSWORD'"
  psql_admin -d postgres -c "CREATE DATABASE records OWNER desk"
fi
export PGPASSFILE="$WORK/pgpass"
URL="postgresql://127.0.0.1:$PORT/records?user=desk"

if [ "$(psql_admin -d records -c 'SELECT count(*) FROM table1' 2>/dev/null || echo 0)" != "$RECORDS" ]; then
  echo "store copy of $RECORDS records from $WORK/db1.mdb (no pictures) into $URL:"
  /usr/bin/time -f "  %e s wall, %U s user, %S s system, peak %M KB" \
    "$TOOL" store copy "$WORK/db1.mdb" "$URL" | tail -2
fi
psql_admin -d records -c "VACUUM ANALYZE table1"
echo "store: $(psql_admin -d records -c "SELECT pg_size_pretty(pg_total_relation_size('table1'))") for $RECORDS records; probe: primary code of 101_3"
"$TOOL" identify "$WORK/probe.code" --db "$URL"
time_runs "$RUNS" "$TOOL" identify "$WORK/probe.code" --db "$URL"
echo "the same records in db1.mdb:"
time_runs "$RUNS" "$TOOL" identify "$WORK/probe.code" --db "$WORK/db1.mdb"
