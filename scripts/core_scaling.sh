#!/usr/bin/env bash
# How the machine's cores scale on the matcher's own work, apart from the
# gallery and its memory.
#
#   scripts/core_scaling.sh [ENGINE_REPORT]
#
# Runs bench/engine_report (a Release build) as 1, 4, 8, ... and finally one
# process a core at once, all started together, each with the same fixed
# number of prepared comparisons, and prints the comparisons a second of all
# of them together and that rate over one process's. Two workloads:
#   small: 4 probes against 8 stored codes, about 200 KB of tables, which
#          stays in each core's own L2 cache: no process reads memory or the
#          shared L3 once it has started;
#   full:  the 38 typical probes against the 80 stored codes, about 2 MB a
#          process, which the processes share the L3 for.
# When the small workload scales no better than the full one, what holds the
# cores back is the cores themselves (their clock with all of them busy, or
# their sharing of physical cores), not memory. Each figure is the best of
# RUNS (default 3) runs; the load average at the time is printed beside it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REPORT="${1:-$ROOT/build/bench/engine_report}"
RUNS="${RUNS:-3}"
CORES="$(nproc)"
[ -x "$REPORT" ] || { echo "no engine_report at $REPORT (build with benchmarks on)" >&2; exit 2; }

# Prints the best comparisons a second of n processes running args at once.
rate() {
  local n=$1; shift
  local best=0
  for _ in $(seq "$RUNS"); do
    local start end pids=() comparisons
    comparisons=$("$REPORT" "$@" | awk '{print $2}')
    start=$(date +%s%N)
    for _ in $(seq "$n"); do "$REPORT" "$@" >/dev/null & pids+=($!); done
    wait "${pids[@]}"
    end=$(date +%s%N)
    local r=$(( n * comparisons * 1000000000 / (end - start) ))
    [ "$r" -gt "$best" ] && best=$r
  done
  echo "$best"
}

counts="1"
for n in 4 8 12 16 24 32; do [ "$n" -lt "$CORES" ] && counts="$counts $n"; done
counts="$counts $CORES"

for workload in small full; do
  if [ "$workload" = small ]; then args=(--probes 4 --stored 8 6000); else args=(60); fi
  echo "$workload workload (engine_report ${args[*]}), $CORES cores:"
  one=""
  for n in $counts; do
    r=$(rate "$n" "${args[@]}")
    [ -z "$one" ] && one=$r
    printf '  %2d processes: %9d comparisons a second, %5.2f times one  (load %s)\n' \
      "$n" "$r" "$(awk -v r="$r" -v one="$one" 'BEGIN {print r / one}')" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
