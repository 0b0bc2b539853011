#!/usr/bin/env bash
# Measures what the desk costs while it waits for a finger, and how long a
# finger laid on the reader takes until it is captured and enrolled.
#
#   measure_waiting.sh [build dir] [seconds] [runs]
#
# 1. CPU share and file traffic while waiting: the offscreen desk runs F2
#    (match) with an empty reader ("blank.bmp" as "input.bmp"); /proc/PID/stat
#    (utime + stime) and /proc/PID/io (rchar, wchar) are read at the start and
#    the end of `seconds` (default 10) of waiting, one second after the wait
#    began.
# 2. Latency: F1 (enroll) waits on the empty reader for one second, then
#    testdata/101_1.bmp is renamed over "input.bmp"; the probe prints the
#    milliseconds until the enrollment ended (capture, extraction and the three
#    enrollment calls). Median, minimum and maximum of `runs` (default 15).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build}")"
SECONDS_WAITING="${2:-10}"
RUNS="${3:-15}"
PROBE="$BUILD/printdesk/capture_wait_probe"
export QT_QPA_PLATFORM=offscreen

DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
prepare() {
  rm -rf "$DIR"/*
  cp "$ROOT/testdata/200.bmp" "$DIR/"
  cp "$ROOT/testdata/blank.bmp" "$DIR/input.bmp"
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
io() { awk -v key="$2" '$1 == key":" {print $2}' "/proc/$1/io"; }

prepare
"$PROBE" "$DIR" match "$((SECONDS_WAITING + 2))" > "$DIR/probe.out" 2>&1 &
probe=$!
for _ in $(seq 100); do grep -q waiting "$DIR/probe.out" 2>/dev/null && break; sleep 0.1; done
sleep 1
hz="$(getconf CLK_TCK)"
t0="$(ticks "$probe")"; r0="$(io "$probe" rchar)"; w0="$(io "$probe" wchar)"; s0="$(date +%s.%N)"
sleep "$SECONDS_WAITING"
t1="$(ticks "$probe")"; r1="$(io "$probe" rchar)"; w1="$(io "$probe" wchar)"; s1="$(date +%s.%N)"
wait "$probe" || true
awk -v t="$((t1 - t0))" -v hz="$hz" -v r="$((r1 - r0))" -v w="$((w1 - w0))" -v s0="$s0" -v s1="$s1" 'BEGIN {
  wall = s1 - s0
  printf "waiting (F2, empty reader, %.1f s): CPU %.1f %% of a core, read %.2f MB/s, written %.2f MB/s\n",
         wall, 100 * t / hz / wall, r / wall / 1e6, w / wall / 1e6
}'

: > "$DIR/../latencies.$$"
for run in $(seq "$RUNS"); do
  prepare
  "$PROBE" "$DIR" enroll 1 "$ROOT/testdata/101_1.bmp" 2>/dev/null | awk '/latency_ms/ {print $2}' \
    >> "$DIR/../latencies.$$"
done
sort -n "$DIR/../latencies.$$" | awk '{v[NR] = $1} END {
  if (NR == 0) { print "latency: no run ended"; exit 1 }
  printf "finger placed -> enrolled (F1, %d runs): median %.1f ms, min %.1f ms, max %.1f ms\n",
         NR, v[int((NR + 1) / 2)], v[1], v[NR]
}'
rm -f "$DIR/../latencies.$$"
