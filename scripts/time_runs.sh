# Sourced by the timing scripts: time_runs RUNS COMMAND [ARG ...] runs the
# command once uncounted (to warm the page cache), then RUNS times, and
# prints each run's wall, user and system seconds and peak memory (GNU time,
# /usr/bin/time from the Debian package time), then the median wall time.
time_runs() {
  local runs=$1
  shift
  if [ ! -x /usr/bin/time ]; then
    echo "time_runs: /usr/bin/time is missing (apt-get install time)" >&2
    return 2
  fi
  "$@" >/dev/null
  local walls=() r line
  for r in $(seq "$runs"); do
    line=$(/usr/bin/time -f "%e s wall, %U s user, %S s system, peak %M KB" "$@" 2>&1 >/dev/null | tail -1)
    echo "  run $r: $line"
    walls+=("${line%% s wall*}")
  done
  printf '  median wall: %s s\n' "$(printf '%s\n' "${walls[@]}" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}')"
}
