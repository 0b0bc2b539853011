#!/usr/bin/env bash
# Takes a screenshot of printdesk after a successful match, the way an
# operator gets there: on a virtual X display the program enrolls the finger
# of one image (F1), the details are typed and stored (F8), another impression
# of the same finger is laid on the reader and matched (F2), and the result
# box is answered. Needs xvfb-run, xdotool and ImageMagick's import.
# Usage: after_match_screenshot.sh [build dir] [output png] [enrolled image] [matched image]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
OUT="$(realpath -m "${2:-$ROOT/docs/after-match.png}")"
ENROLLED="${3:-101_1.bmp}"
MATCHED="${4:-101_2.bmp}"

DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
cp "$BUILD/printdesk/printdesk" "$BUILD/printdesk/libridgekit.so" "$DIR/"
cp "$ROOT/testdata/200.bmp" "$DIR/"
cp "$ROOT/testdata/$ENROLLED" "$DIR/input.bmp"
"$DIR/printdesk" --prepare-store

export DIR OUT ROOT MATCHED
xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
  set -euo pipefail
  "$DIR/printdesk" &
  program=$!
  window=$(xdotool search --sync --name "^printdesk$" | head -1)
  xdotool windowmove "$window" 0 0
  xdotool windowfocus --sync "$window"
  sleep 1
  xdotool key F1            # enroll: grade A leads straight to details entry
  sleep 2
  xdotool type --delay 30 "Li Lei"
  xdotool key Tab; xdotool type --delay 30 "010-62751234"
  xdotool key Tab; xdotool type --delay 30 "100871"
  xdotool key Tab; xdotool type --delay 30 "Beijing"
  xdotool key F8            # store the record and its picture
  sleep 1
  cp "$ROOT/testdata/$MATCHED" "$DIR/input.bmp"
  xdotool key F2            # match
  sleep 2
  xdotool key Return        # "match successfulfly!"
  sleep 1
  /usr/bin/import -window root -crop 785x521+0+0 +repage "$OUT"
  kill "$program"
'
echo "wrote $OUT"
