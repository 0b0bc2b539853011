#!/usr/bin/env bash
# package_test.sh <build dir> <source dir>
# Builds the Debian packages and checks them as a distribution would:
# - lintian reports no error and no warning, except those listed with a
#   reason in packaging/lintian-overrides;
# - the library is in the multiarch directory, the programs and the library
#   are stripped and their debugging symbols are in the -dbgsym packages;
# - the menu entry passes desktop-file-validate and its icon is there;
# - unpacked into a throw-away root, the programs start from there, and the
#   example program builds against it through pkg-config and matches.
# A build tree configured for /usr makes the packages itself; any other gets
# a package tree of its own, <build dir>/deb-tree (kept, so that a second run
# only rebuilds what changed).
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

debs="$tmp/debs"
if [ "$(cache_value CMAKE_INSTALL_PREFIX)" = /usr ]; then
  (cd "$build" && cpack -G DEB -B "$debs" > "$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
else
  "$src/scripts/build_packages.sh" "$src" "$build/deb-tree" "$debs" \
    -DRIDGEKIT_BUILD_DESK="$(cache_value RIDGEKIT_BUILD_DESK)" \
    "-DRIDGEKIT_PACKAGE_MAINTAINER=$(cache_value RIDGEKIT_PACKAGE_MAINTAINER)" > /dev/null
fi
packages=("$debs"/*.deb "$debs"/*.ddeb)
[ -e "${packages[0]}" ] || fail "cpack made no packages"

echo "== packages"
for deb in "${packages[@]}"; do
  printf '%s: Installed-Size %s KiB, file %s bytes\n' "$(basename "$deb")" \
    "$(dpkg-deb -f "$deb" Installed-Size)" "$(stat -c %s "$deb")"
  dpkg-deb -I "$deb" | grep -E '^ (Package|Depends|Recommends|Maintainer):'
  mkdir -p "$tmp/trees/$(dpkg-deb -f "$deb" Package)"
  dpkg-deb -x "$deb" "$tmp/trees/$(dpkg-deb -f "$deb" Package)"
  dpkg-deb -x "$deb" "$tmp/root"
done
du -sk "$tmp/trees"/* | sed "s|$tmp/trees/||; s|\t| KiB |"

# The desk reaches its store through Qt's SQL drivers, which are plugins no
# link names: db1.mdb needs the SQLite driver, a store on a PostgreSQL
# server the PostgreSQL one.
tools="$(ls "$debs"/ridgekit-tools_*.deb)"
dpkg-deb -f "$tools" Depends | grep -qw libqt6sql6-sqlite ||
  fail "ridgekit-tools does not depend on libqt6sql6-sqlite"
dpkg-deb -f "$tools" Recommends | grep -qw libqt6sql6-psql ||
  fail "ridgekit-tools does not recommend libqt6sql6-psql, which a desk on a PostgreSQL store needs"
echo "ok: ridgekit-tools depends on Qt's SQLite driver and recommends its PostgreSQL driver"

# The PostgreSQL extension, when the tree built it: its module and files
# where the server looks for them, on the library of this build.
for ext in "$debs"/postgresql-*-ridgekit_*.deb; do
  [ -e "$ext" ] || continue
  name="$(dpkg-deb -f "$ext" Package)"
  version="${name#postgresql-}"
  version="${version%-ridgekit}"
  for file in "usr/lib/postgresql/$version/lib/ridgekit.so" \
              "usr/share/postgresql/$version/extension/ridgekit.control" \
              "usr/share/postgresql/$version/extension/ridgekit--1.0.sql"; do
    [ -f "$tmp/trees/$name/$file" ] || fail "$name holds no $file"
  done
  dpkg-deb -f "$ext" Depends | grep -q "libridgekit1 (= $(dpkg-deb -f "$ext" Version))" ||
    fail "$name does not depend on libridgekit1 of its own version"
  dpkg-deb -f "$ext" Depends | grep -qw "postgresql-$version" || fail "$name does not depend on postgresql-$version"
  readelf -d "$tmp/trees/$name/usr/lib/postgresql/$version/lib/ridgekit.so" | grep -q 'libridgekit.so.1' ||
    fail "$name's module does not link libridgekit.so.1"
  echo "ok: $name holds the module and the extension's files, on libridgekit1 and postgresql-$version"
done

echo "== lintian"
# Lintian's findings as "E: package: tag context"; the overrides are the lines
# of packaging/lintian-overrides without their comments.
overrides="$src/packaging/lintian-overrides"
grep -v -E '^\s*(#|$)' "$overrides" > "$tmp/overrides" || true
if grep -v -E '#\s*\S' "$tmp/overrides"; then
  fail "the lines above of $overrides give no reason"
fi
sed -E 's/\s*#.*$//' "$tmp/overrides" > "$tmp/accepted"
lintian --no-cfg --fail-on none "${packages[@]}" > "$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian did not run"; }
grep -E '^[EW]: ' "$tmp/lintian.log" > "$tmp/findings" || true
status=0
while IFS= read -r finding; do
  accepted=0
  while IFS= read -r override; do
    if [ -n "$override" ] && [ "${finding:3:${#override}}" = "$override" ]; then
      accepted=1
    fi
  done < "$tmp/accepted"
  if [ "$accepted" = 1 ]; then
    echo "accepted: $finding"
  else
    echo "lintian: $finding"
    status=1
  fi
done < "$tmp/findings"
[ "$status" = 0 ] || fail "lintian reports errors or warnings (see above)"
echo "ok: lintian reports no error or warning on ${#packages[@]} packages"

root="$tmp/root"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
libdir="$root/usr/lib/$multiarch"
[ -f "$libdir/libridgekit.so.1" ] || fail "libridgekit.so.1 is not in /usr/lib/$multiarch"
[ -f "$libdir/pkgconfig/ridgekit.pc" ] || fail "ridgekit.pc is not in /usr/lib/$multiarch/pkgconfig"
for binary in "$libdir/libridgekit.so.1" "$root"/usr/bin/*; do
  file -L "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
  id="$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
  [ -f "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
    fail "no debugging symbols for $(basename "$binary") (build id $id) in the -dbgsym packages"
done
echo "ok: library in /usr/lib/$multiarch; binaries stripped, their symbols in -dbgsym"

LD_LIBRARY_PATH="$libdir" "$root/usr/bin/ridgekit" --help > /dev/null
echo "ok: ridgekit --help"

# The development files from the unpacked root: pkg-config points into it,
# and the example program built that way enrolls and matches.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(realpath "$(pkg-config --variable=includedir ridgekit)")" = "$(realpath "$root/usr/include")" ] ||
  fail "pkg-config's includedir is $(pkg-config --variable=includedir ridgekit)"
[ "$(realpath "$(pkg-config --variable=libdir ridgekit)")" = "$(realpath "$libdir")" ] ||
  fail "pkg-config's libdir is $(pkg-config --variable=libdir ridgekit)"
# shellcheck disable=SC2046
cc -std=c11 -Wall -o "$tmp/demo" "$src/examples/fingerprint_demo.c" \
  $(pkg-config --cflags --libs ridgekit) -Wl,-rpath,"$libdir"
mkdir -p "$tmp/work"
cp "$src/testdata/101_1.bmp" "$tmp/work/input.bmp"
cp "$src/testdata/200.bmp" "$tmp/work/200.bmp"
(cd "$tmp/work" && "$tmp/demo" "$src/testdata/101_2.bmp") > "$tmp/demo.log" 2>&1 ||
  { cat "$tmp/demo.log"; fail "the example built with pkg-config from the unpacked root did not match"; }
echo "ok: pkg-config from the unpacked root: $(tail -n 1 "$tmp/demo.log")"

if [ -x "$root/usr/bin/printdesk" ]; then
  desktop="$root/usr/share/applications/printdesk.desktop"
  [ -f "$desktop" ] || fail "no menu entry for printdesk"
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects printdesk.desktop"
  icon="$(sed -n 's/^Icon=//p' "$desktop")"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon.svg"
  [ "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")" = printdesk ] || fail "the menu entry runs no printdesk"
  echo "ok: menu entry printdesk.desktop and icon $icon.svg"
  # The reader's data: its empty frame and a sample finger, both in the
  # reader's format.
  for file in 200.bmp blank.bmp 101_1.bmp; do
    [ -f "$root/usr/share/ridgekit/$file" ] || fail "the package lacks share/ridgekit/$file"
  done
  for file in blank.bmp 101_1.bmp; do
    [ "$(stat -c %s "$root/usr/share/ridgekit/$file")" = 161078 ] ||
      fail "share/ridgekit/$file is not a reader file"
  done
  echo "ok: share/ridgekit holds 200.bmp, blank.bmp and 101_1.bmp"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_LIBRARY_PATH="$libdir" \
    "$root/usr/bin/printdesk" --help | grep -q -- "--dir"
  echo "ok: printdesk --help"
  home="$tmp/home"
  mkdir -p "$home"
  set +e
  HOME="$home" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$libdir" \
    timeout 5 "$root/usr/bin/printdesk" > "$tmp/desk.log" 2>&1
  result=$?
  set -e
  # Still running after five seconds: it started.
  if [ "$result" != 124 ]; then
    cat "$tmp/desk.log"
    fail "printdesk exited $result"
  fi
  # Its working folder is the user's data directory, made on first start.
  folder="$home/.local/share/printdesk"
  for file in db1.mdb 200.bmp input.bmp res; do
    if [ ! -e "$folder/$file" ]; then
      ls -la "$folder" || true
      cat "$tmp/desk.log"
      fail "printdesk did not make $folder/$file"
    fi
  done
  cmp -s "$folder/input.bmp" "$root/usr/share/ridgekit/blank.bmp" ||
    fail "the first reader file in $folder is not blank.bmp"
  echo "ok: printdesk starts and makes its working folder $folder with an empty reader"
fi
