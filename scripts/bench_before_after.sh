#!/usr/bin/env bash
# Two builds of ridgekit_bench side by side, in alternating rounds on one
# core, so that both meet the same load of the machine.
#
#   scripts/bench_before_after.sh BEFORE_BENCH AFTER_BENCH [FILTER] [ROUNDS] [CORE]
#
# FILTER (default BM_ExtractFrameMixed) picks the benchmarks; each round runs
# BEFORE and then AFTER with 10 repetitions each (REPETITIONS to change it;
# a benchmark that fixes its own repetitions keeps them), pinned with taskset
# to CORE (default 3). Prints, for every benchmark, the min, median and max
# processor time of all repetitions of each build and the ratio of the
# medians (after / before). Processor time, not wall time: on a shared
# machine a pinned benchmark still waits while other processes run on its
# core.
set -euo pipefail
BEFORE="${1:?before bench}"
AFTER="${2:?after bench}"
FILTER="${3:-BM_ExtractFrameMixed}"
ROUNDS="${4:-3}"
CORE="${5:-3}"
REPETITIONS="${REPETITIONS:-10}"
for b in "$BEFORE" "$AFTER"; do
  [ -x "$b" ] || { echo "no benchmark program at $b" >&2; exit 2; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for ((r = 1; r <= ROUNDS; ++r)); do
  for side in before after; do
    bench="$BEFORE"
    [ "$side" = after ] && bench="$AFTER"
    # One CSV line a repetition: name, iterations, real time, cpu time, unit;
    # the name without a /repeats:N that one build's benchmark may carry.
    taskset -c "$CORE" "$bench" --benchmark_filter="$FILTER" \
      --benchmark_repetitions="$REPETITIONS" --benchmark_format=csv 2>/dev/null |
      awk -F, -v side="$side" 'NR > 1 && $1 !~ /_(mean|median|stddev|cv|min|max)"$/ {
        gsub(/"/, "", $1); sub(/\/repeats:[0-9]+$/, "", $1); print side, $1, $4, $5 }' >> "$out/times"
  done
done
awk '
  { key = $2; t[$1, key, ++n[$1, key]] = $3; unit[key] = $4; names[key] = 1 }
  function median(side, key,   m, i, j, v, x) {
    m = n[side, key]
    for (i = 1; i <= m; ++i) v[i] = t[side, key, i]
    for (i = 2; i <= m; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
    lo[side, key] = v[1]; hi[side, key] = v[m]
    return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
  }
  END {
    printf "%-36s %-6s %10s %10s %10s\n", "benchmark", "build", "min", "median", "max"
    for (key in names) {
      mb = median("before", key); ma = median("after", key)
      printf "%-36s %-6s %10.4g %10.4g %10.4g %s\n", key, "before", lo["before", key], mb, hi["before", key], unit[key]
      printf "%-36s %-6s %10.4g %10.4g %10.4g %s  (after/before %.3f)\n", key, "after", lo["after", key], ma, hi["after", key], unit[key], ma / mb
    }
  }' "$out/times"
