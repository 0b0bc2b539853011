#!/usr/bin/env bash
# Times the three searches through a coordinator over 4 shard servers of
# this machine holding 10,000,000 records, and checks them against the
# engine's answers over the same records (`ridgekit identify` over a desk
# database of the same records, made once with scripts/identify_million.sh).
#
#   scripts/identify_sharded.sh [RIDGEKIT]
#
# The store is made by `scripts/store_servers.sh init $WORK/shards 4` with
# SPAN 2,500,000 (shard s holds the IDs from 2,500,000 (s - 1) + 1) and
# CONNECTIONS partitions a shard (default 4), kept for the next run. The
# records are those of scripts/identify_million.sh, ten times as many: the
# 72 sample enrolled codes of fingers 102 to 110 over and over, finger 101
# only in the last record, ID 10,000,000, made on each shard at once with
# generate_series (scripts/store_seed.sh); the probe is 101_3's primary
# code. RUNS (default 3) timed runs of each search after a warm-up;
# ENGINE=0 leaves out the engine's (slow) reading of every record.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/time_runs.sh"
. "$ROOT/scripts/store_seed.sh"
TOOL="$(realpath "${1:-$ROOT/build/tool/ridgekit}")"
WORK="${WORK:-/tmp/ridgekit-sharded}"
RECORDS=10000000
SHARDS=4
RUNS="${RUNS:-3}"
export EXTENSION_STAGE="${EXTENSION_STAGE:-$ROOT/build/pgextension/stage}"
export SPAN=$(( RECORDS / SHARDS )) CONNECTIONS="${CONNECTIONS:-4}"
STORE="$WORK/shards"
servers() { "$ROOT/scripts/store_servers.sh" "$@"; }
if [ ! -e "$STORE/servers" ]; then
  mkdir -p "$WORK"
  FAST=1 servers init "$STORE" "$SHARDS" >/dev/null
fi
servers start "$STORE"
trap 'servers stop "$STORE"' EXIT
# The extension of this build on every server (a kept store may hold an
# older one): the shards' first, the coordinator's last.
for name in $(cat "$STORE/servers"); do
  servers psql "$STORE" "$name" -c "DROP EXTENSION IF EXISTS ridgekit" -c "CREATE EXTENSION ridgekit"
done
export PGPASSFILE="$STORE/pgpass"
URL="$(servers url "$STORE")"

if [ "$(servers psql "$STORE" coordinator -c 'SELECT count(*) FROM table1')" != "$RECORDS" ]; then
  echo "making $RECORDS records, $SPAN on each shard at once:"
  start=$(date +%s.%N)
  for s in $(seq "$SHARDS"); do
    { seed_sql; echo "TRUNCATE table1;"; fill_sql $(( (s - 1) * SPAN + 1 )) $(( s * SPAN )) "$RECORDS"
      echo "VACUUM ANALYZE table1;"; } | servers psql "$STORE" "shard$s" &
  done
  wait
  echo "  $(echo "$(date +%s.%N) - $start" | bc) s"
fi
probe_hex | xxd -r -p >"$WORK/probe.code"
echo "store: $RECORDS records on $SHARDS shards, $CONNECTIONS partitions and connections a shard; probe: primary code of 101_3"
time_searches "$URL" "$WORK" "$RUNS" "through the coordinator"
if [ "${ENGINE:-1}" = 1 ]; then
  # The engine over the same records, read here: a desk database of the
  # same 10,000,000 records (scripts/identify_million.sh, made once in
  # $WORK/engine), searched by `ridgekit identify` itself.
  WORK="$WORK/engine" RECORDS=$RECORDS RUNS=1 "$ROOT/scripts/identify_million.sh" "$TOOL" >/dev/null
  echo "the engine over the same records ($WORK/engine/db1.mdb, ridgekit identify --json):"
  for s in first best top; do
    case $s in first) flags=() ;; best) flags=(--best) ;; top) flags=(--top 5) ;; esac
    /usr/bin/time -f "  %e s wall" "$TOOL" identify "$WORK/probe.code" --db "$WORK/engine/db1.mdb" \
      "${flags[@]}" --json | python3 -c '
import json, sys
report = json.load(sys.stdin)
rows = report.get("candidates") or ([report["matched"]] if report.get("matched") else [])
print("\n".join("%d|%d|%d" % (r["id"], r["score"], r.get("result", 0)) for r in rows))' >"$WORK/$s.engine"
    if cmp -s "$WORK/$s.extension" "$WORK/$s.engine"; then echo "  $s: identical"; else
      echo "  $s: DIFFERENT: engine $(tr '\n' ' ' <"$WORK/$s.engine")"; fi
  done
fi
