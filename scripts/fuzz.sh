#!/usr/bin/env bash
# fuzz.sh <fuzz binaries dir> <kept corpus dir> <seconds>
# Runs every fuzz target for a bounded time, starting from its kept corpus.
# New inputs go to a scratch directory; a crash fails the run and its input is
# printed so that it can be added to the kept corpus as a regression test.
set -euo pipefail
bin="$(cd "$1" && pwd)"
corpus="$(cd "$2" && pwd)"
seconds="$3"
scratch="$(mktemp -d)"
# Undefined behaviour is a finding like a crash: an index past an array
# inside a decoder's state is invisible to AddressSanitizer.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "$corpus"/*/; do
  name="$(basename "$target")"
  mkdir -p "$scratch/$name"
  echo "-- $name"
  if ! (cd "$scratch" && "$bin/$name" -max_total_time="$seconds" -max_len=200000 -timeout=20 \
        -rss_limit_mb=4096 -print_final_stats=1 "$scratch/$name" "$target" \
        > "$scratch/$name.log" 2>&1); then
    tail -n 60 "$scratch/$name.log"
    for crash in "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/oom-*; do
      [ -e "$crash" ] && { echo "failing input: $crash"; od -A d -t x1 "$crash" | head -n 20; }
    done
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$scratch/$name.log" || true
  fi
done
exit $status
