#!/usr/bin/env bash
# build_packages.sh <source dir> <package tree> <output dir> [cmake options...]
# Configures <package tree> to install into /usr (without tests and
# benchmarks), builds it and makes the Debian packages in <output dir>: the
# three .deb files and their -dbgsym .ddeb files. A tree kept from an earlier
# run is only brought up to date.
set -euo pipefail
src="$(cd "$1" && pwd)"
tree="$2"
out="$3"
shift 3
mkdir -p "$tree" "$out"
# cpack runs inside the tree: the output folder is named absolutely, so that a
# relative one means the caller's folder.
out="$(cd "$out" && pwd)"
cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr \
  -DRIDGEKIT_BUILD_TESTS=OFF -DRIDGEKIT_BUILD_BENCHMARKS=OFF "$@" > "$tree/configure.log" 2>&1 ||
  { cat "$tree/configure.log"; exit 1; }
cmake --build "$tree" -j "${RIDGEKIT_PACKAGE_JOBS:-4}" > "$tree/build.log" 2>&1 ||
  { tail -n 50 "$tree/build.log"; exit 1; }
(cd "$tree" && cpack -G DEB -B "$out") > "$tree/cpack.log" 2>&1 ||
  { cat "$tree/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb "$out"/*.ddeb 2>/dev/null
