#!/usr/bin/env bash
# Installs what is missing, builds the kit, prepares the working folder run/
# (the program, its library, "db1.mdb", "res", "200.bmp" and a sample
# "input.bmp") and starts printdesk there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/setup.sh"

ensure_packages
BUILD="$ROOT/build"
configure_build "$BUILD"
cmake --build "$BUILD"

RUN="$ROOT/run"
mkdir -p "$RUN/res"
cp "$BUILD/printdesk/printdesk" "$BUILD/printdesk/libridgekit.so" "$RUN/"
cp "$ROOT/testdata/200.bmp" "$RUN/200.bmp"
cp "$ROOT/testdata/blank.bmp" "$RUN/blank.bmp"  # the empty reader: copy it over input.bmp
# The reader: whatever image lies in input.bmp. Keep the operator's own.
if [ ! -f "$RUN/input.bmp" ]; then
  cp "$ROOT/testdata/101_1.bmp" "$RUN/input.bmp"
fi
"$RUN/printdesk" --prepare-store

echo "Working folder: $RUN"
echo "Put a finger on the reader by copying a 400x400 8-bit bitmap over $RUN/input.bmp"
echo "(samples: $ROOT/testdata/*.bmp); lift it by copying $RUN/blank.bmp over it."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
No display is available (DISPLAY is not set), so printdesk is not started.
Run it on a virtual X display instead:
  xvfb-run -a -s '-screen 0 1024x768x24' "$RUN/printdesk"
or from a desktop session: "$RUN/printdesk"
MSG
  exit 0
fi
exec "$RUN/printdesk"
