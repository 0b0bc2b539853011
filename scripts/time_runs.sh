# Sourced by the timing scripts, which time with GNU time (/usr/bin/time,
# from the Debian package time).
has_gnu_time() {
  [ -x /usr/bin/time ] && return 0
  echo "/usr/bin/time is missing (apt-get install time)" >&2
  return 2
}

# time_once COMMAND [ARG ...] runs the command once and prints its wall, user
# and system seconds and peak memory on one line.
time_once() {
  has_gnu_time || return 2
  /usr/bin/time -f "%e s wall, %U s user, %S s system, peak %M KB" "$@" 2>&1 >/dev/null | tail -1
}

# time_runs RUNS COMMAND [ARG ...] runs the command once uncounted (to warm
# the page cache), then RUNS times, and prints each run's line of time_once,
# then the median wall time.
time_runs() {
  local runs=$1
  shift
  has_gnu_time || return 2
  "$@" >/dev/null
  local walls=() r line
  for r in $(seq "$runs"); do
    line=$(time_once "$@")
    echo "  run $r: $line"
    walls+=("${line%% s wall*}")
  done
  printf '  median wall: %s s\n' "$(printf '%s\n' "${walls[@]}" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}')"
}
