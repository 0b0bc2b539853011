#!/usr/bin/env bash
# Makes the README's pictures of the desk program on a virtual X display:
# docs/mainwindow.png (details entry after a real enrollment, long details typed),
# docs/after-match.png (a real enrollment, F8, and a match of another
# impression of the same finger), docs/duplicate-enrollment.png (with
# match=templates, another impression of a stored finger enrolled: the note
# with the grade, the finger quality and the record it matches) and
# docs/browser.png (the record browser on sample records). Each window saves
# its own picture.
# Usage: screenshots.sh [build dir] [docs dir]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build}")"
DOCS="$(realpath -m "${2:-$ROOT/docs}")"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
XVFB=(xvfb-run -a -s '-screen 0 1280x1024x24')

mkdir -p "$DIR/entry" "$DIR/match" "$DIR/again" "$DOCS"
for folder in entry match again; do cp "$ROOT/testdata/200.bmp" "$DIR/$folder/"; done
cp "$ROOT/testdata/blank.bmp" "$DIR/entry/input.bmp"
"${XVFB[@]}" "$BUILD/printdesk/main_window_snapshot" "$DIR/entry" 2 --save "$DOCS/mainwindow.png" \
  --enroll "$ROOT/testdata/101_1.bmp"
"${XVFB[@]}" "$BUILD/printdesk/main_window_snapshot" "$DIR/match" 3 --save "$DOCS/after-match.png" \
  --after-match "$ROOT/testdata/101_1.bmp" "$ROOT/testdata/101_2.bmp"
"${XVFB[@]}" "$BUILD/printdesk/main_window_snapshot" "$DIR/again" 3 \
  --save "$DOCS/duplicate-enrollment.png" \
  --duplicate "$ROOT/testdata/101_1.bmp" "$ROOT/testdata/101_3.bmp"
"${XVFB[@]}" "$BUILD/printdesk/browser_snapshot" 1 --save "$DOCS/browser.png"
echo "wrote $DOCS/mainwindow.png $DOCS/after-match.png $DOCS/duplicate-enrollment.png" \
  "$DOCS/browser.png"
