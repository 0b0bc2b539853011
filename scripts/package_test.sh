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
  echo "ok: printdesk starts"
fi
