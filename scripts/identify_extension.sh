#!/usr/bin/env bash
# Times identification through the extension on one server (psql, and
# `ridgekit identify --db postgresql://...`, which lets the server search)
# against the tool's client-side search (the extension dropped for it), on
# the same million records, in one run; then 8 searches at once.
#
#   scripts/identify_extension.sh [RIDGEKIT]
#
# The records are those of scripts/identify_million.sh (copies of the 72
# sample enrolled codes of fingers 102 to 110; finger 101 only in the last
# record, ID 1,000,000), made on the server with generate_series from the
# codes (scripts/store_seed.sh); the probe is 101_3's primary code. The
# server is a coordinator without shards made by scripts/store_servers.sh
# (SHARDS=0 is not a store: a server of its own in $WORK/one, kept for the
# next run), with the extension of EXTENSION_STAGE (default: this build's
# staged extension). RUNS (default 5) timed runs after a warm-up.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/time_runs.sh"
. "$ROOT/scripts/store_seed.sh"
TOOL="$(realpath "${1:-$ROOT/build/tool/ridgekit}")"
WORK="${WORK:-/tmp/ridgekit-extension}"
RECORDS="${RECORDS:-1000000}"
RUNS="${RUNS:-5}"
WORKERS="${WORKERS:-14}"
export EXTENSION_STAGE="${EXTENSION_STAGE:-$ROOT/build/pgextension/stage}"
STORE="$WORK/one"
if [ ! -e "$STORE/servers" ]; then
  FAST=1 "$ROOT/scripts/store_servers.sh" init "$STORE" 0 >/dev/null
fi
"$ROOT/scripts/store_servers.sh" start "$STORE"
trap '"$ROOT/scripts/store_servers.sh" stop "$STORE"' EXIT
admin() { "$ROOT/scripts/store_servers.sh" psql "$STORE" coordinator "$@"; }
export PGPASSFILE="$STORE/pgpass"
URL="$("$ROOT/scripts/store_servers.sh" url "$STORE")"

if [ "$(admin -c 'SELECT count(*) FROM table1' 2>/dev/null || echo 0)" != "$RECORDS" ]; then
  echo "making $RECORDS records on the server:"
  start=$(date +%s.%N)
  { seed_sql; echo "TRUNCATE table1;"; fill_sql 1 "$RECORDS" "$RECORDS"; } | admin
  admin -c "VACUUM ANALYZE table1"
  echo "  $(echo "$(date +%s.%N) - $start" | bc) s"
fi
# The extension of this build (a kept server may hold an older one).
admin -c "DROP EXTENSION IF EXISTS ridgekit" -c "CREATE EXTENSION ridgekit"
admin -c "ALTER TABLE table1 SET (parallel_workers = $WORKERS)"
PROBE="$(probe_hex)"
echo "store: $(admin -c "SELECT pg_size_pretty(pg_total_relation_size('table1'))") for $RECORDS records; probe: primary code of 101_3; up to $WORKERS parallel workers"
probe_hex | xxd -r -p >"$WORK/probe.code"
time_searches "$URL" "$WORK" "$RUNS" "through the extension"
echo "ridgekit identify --db $URL, the server searching:"
"$TOOL" identify "$WORK/probe.code" --db "$URL" | head -1
time_runs "$RUNS" "$TOOL" identify "$WORK/probe.code" --db "$URL"
echo "the same, client-side (the extension dropped for it):"
admin -c "DROP EXTENSION ridgekit"
"$TOOL" identify "$WORK/probe.code" --db "$URL" 2>&1 | head -2
time_runs "$RUNS" "$TOOL" identify "$WORK/probe.code" --db "$URL" 2>/dev/null
admin -c "CREATE EXTENSION ridgekit"

echo "8 first searches at once through the extension, 3 rounds:"
for round in 1 2 3; do
  start=$(date +%s.%N)
  for i in 1 2 3 4 5 6 7 8; do
    ( t0=$(date +%s.%N)
      out=$(psql -X -q -A -t -w -v probe="$PROBE" -d "$URL" -f "$WORK/first.sql")
      echo "$(echo "$(date +%s.%N) - $t0" | bc) $out" ) >"$WORK/concurrent.$i" &
  done
  wait
  total=$(echo "$(date +%s.%N) - $start" | bc)
  answers=$(cut -d' ' -f2 "$WORK"/concurrent.* | sort | uniq -c | tr -s ' ' | tr '\n' ';')
  worst=$(cut -d' ' -f1 "$WORK"/concurrent.* | sort -n | tail -1)
  echo "  round $round: 8 searches in $total s ($(echo "scale=2; 8 / $total" | bc) a second), worst latency $worst s; answers:$answers"
done

# The desk's own F2 code (bench/desk_server_f2, built with the desk): the
# answer, its time and the desk process's peak memory; then 8 desks at once.
DESK_F2="${DESK_F2:-$ROOT/build/bench/desk_server_f2}"
if [ -x "$DESK_F2" ]; then
  echo "a desk's F2 on the server store (its own store code):"
  "$DESK_F2" "$URL" "$WORK/probe.code"
  echo "8 desks' F2 at once, 3 rounds:"
  for round in 1 2 3; do
    start=$(date +%s.%N)
    for i in 1 2 3 4 5 6 7 8; do
      "$DESK_F2" "$URL" "$WORK/probe.code" >"$WORK/desk.$i" &
    done
    wait
    total=$(echo "$(date +%s.%N) - $start" | bc)
    answers=$(cut -d' ' -f1-3 "$WORK"/desk.* | sed 's/ in$//' | sort | uniq -c | tr -s ' ' | tr '\n' ';')
    worst=$(sed 's/.* in \([0-9.]*\) s;.*/\1/' "$WORK"/desk.* | sort -n | tail -1)
    peak=$(sed 's/.*MB before the search, \([0-9.]*\) MB after/\1/' "$WORK"/desk.* | sort -n | tail -1)
    echo "  round $round: 8 desks in $total s ($(echo "scale=2; 8 / $total" | bc) a second), worst latency $worst s, largest desk peak $peak MB; answers:$answers"
  done
fi
