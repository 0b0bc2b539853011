#!/usr/bin/env bash
# package_test.sh <build dir>
# Builds the Debian packages and unpacks them into a throw-away root: the
# programs must start from there.
set -euo pipefail
build="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && cpack -G DEB -B "$tmp/debs" > "$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
ls "$tmp/debs"/*.deb
for deb in "$tmp/debs"/*.deb; do
  dpkg-deb -I "$deb" | grep -E '^ (Package|Depends):'
  dpkg-deb -x "$deb" "$tmp/root"
done
root="$tmp/root"
libdir="$(dirname "$(find "$root" -name 'libridgekit.so.1' | head -n 1)")"
export LD_LIBRARY_PATH="$libdir"

"$root/usr/bin/ridgekit" --help > /dev/null
echo "ok: ridgekit --help"
if [ -x "$root/usr/bin/printdesk" ]; then
  # The reader's data: its empty frame and a sample finger, both in the
  # reader's format.
  for file in 200.bmp blank.bmp 101_1.bmp; do
    if [ ! -f "$root/usr/share/ridgekit/$file" ]; then
      echo "FAIL: the package lacks share/ridgekit/$file"
      exit 1
    fi
  done
  for file in blank.bmp 101_1.bmp; do
    if [ "$(stat -c %s "$root/usr/share/ridgekit/$file")" != 161078 ]; then
      echo "FAIL: share/ridgekit/$file is not a reader file"
      exit 1
    fi
  done
  echo "ok: share/ridgekit holds 200.bmp, blank.bmp and 101_1.bmp"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/printdesk" --help | grep -q -- "--dir"
  echo "ok: printdesk --help"
  home="$tmp/home"
  mkdir -p "$home"
  set +e
  HOME="$home" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen \
    timeout 5 "$root/usr/bin/printdesk" > "$tmp/desk.log" 2>&1
  result=$?
  set -e
  # Still running after five seconds: it started.
  if [ "$result" != 124 ]; then
    echo "FAIL: printdesk exited $result"
    cat "$tmp/desk.log"
    exit 1
  fi
  # Its working folder is the user's data directory, made on first start.
  folder="$home/.local/share/printdesk"
  for file in db1.mdb 200.bmp input.bmp res; do
    if [ ! -e "$folder/$file" ]; then
      echo "FAIL: printdesk did not make $folder/$file"
      ls -la "$folder" || true
      cat "$tmp/desk.log"
      exit 1
    fi
  done
  if ! cmp -s "$folder/input.bmp" "$root/usr/share/ridgekit/blank.bmp"; then
    echo "FAIL: the first reader file in $folder is not blank.bmp"
    exit 1
  fi
  echo "ok: printdesk starts and makes its working folder $folder with an empty reader"
fi
