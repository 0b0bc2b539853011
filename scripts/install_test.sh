#!/usr/bin/env bash
# install_test.sh <build dir> <source dir>
# Installs the kit into a throw-away prefix, builds the example program against
# it twice (CMake package, pkg-config) and runs both on real images: a second
# impression of the enrolled finger must match, another finger must not.
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
libdir="$(dirname "$(find "$tmp/prefix" -name 'libridgekit.so.1' | head -n 1)")"

cmake -S "$src/examples" -B "$tmp/cmake-example" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" > /dev/null
cmake --build "$tmp/cmake-example" > /dev/null
PKG_CONFIG_PATH="$libdir/pkgconfig" cc -std=c11 -Wall -o "$tmp/pc-example" \
  "$src/examples/fingerprint_demo.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ridgekit) -Wl,-rpath,"$libdir"

status=0
for demo in "$tmp/cmake-example/fingerprint_demo" "$tmp/pc-example"; do
  for probe in 101_2 102_1; do
    work="$tmp/work-$probe"
    rm -rf "$work" && mkdir -p "$work"
    cp "$src/testdata/101_1.bmp" "$work/input.bmp"
    cp "$src/testdata/200.bmp" "$work/200.bmp"
    set +e
    (cd "$work" && "$demo" "$src/testdata/$probe.bmp") > "$tmp/out" 2>&1
    result=$?
    set -e
    expected=$([ "$probe" = 101_2 ] && echo 0 || echo 1)
    if [ "$result" != "$expected" ]; then
      echo "FAIL: $(basename "$demo") with probe $probe exited $result, expected $expected"
      cat "$tmp/out"
      status=1
    else
      echo "ok: $(basename "$demo") probe $probe: $(tail -n 1 "$tmp/out")"
    fi
  done
done
exit $status
