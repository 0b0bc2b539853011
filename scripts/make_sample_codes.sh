#!/usr/bin/env bash
# Makes the sample codes the engine tests and benchmarks use, from the images
# of FVC2002 DB1 set B (10 fingers x 8 impressions):
#
#   scripts/make_sample_codes.sh [IMAGE_DIR] [OUT_DIR]
#
# IMAGE_DIR defaults to ../shared/data/fingerprints/FVC2002_DB1_B, OUT_DIR to
# testdata/codes. Needs a built tool (build/tool/ridgekit). Writes
#   fvc2002_db1_b.primary   one 256-byte primary code per image, in name order;
#   fvc2002_db1_b.enrolled  one 256-byte enrolled code per image (the image
#                           given to the enrollment three times, as the desk does);
#   fvc2002_db1_b.names     the image names, one a line, in the same order.
# An image that gives no code (or no grade) gets 256 zero bytes in its place.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
IMAGES="${1:-$ROOT/../shared/data/fingerprints/FVC2002_DB1_B}"
OUT="${2:-$ROOT/testdata/codes}"
TOOL="${RIDGEKIT_TOOL:-$ROOT/build/tool/ridgekit}"
mkdir -p "$OUT"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
: >"$OUT/fvc2002_db1_b.primary"
: >"$OUT/fvc2002_db1_b.enrolled"
: >"$OUT/fvc2002_db1_b.names"
for image in $(ls "$IMAGES" | grep -E '^[0-9]+_[0-9]+\.(bmp|tif|png)$' | sort -t_ -k1,1n -k2,2n); do
  rm -f "$work/p" "$work/e"
  "$TOOL" extract "$IMAGES/$image" --code "$work/p" >/dev/null 2>&1 || true
  "$TOOL" enroll "$IMAGES/$image" -o "$work/e" >/dev/null 2>&1 || true
  for kind in p e; do
    [ -s "$work/$kind" ] || head -c 256 /dev/zero >"$work/$kind"
  done
  cat "$work/p" >>"$OUT/fvc2002_db1_b.primary"
  cat "$work/e" >>"$OUT/fvc2002_db1_b.enrolled"
  echo "$image" >>"$OUT/fvc2002_db1_b.names"
done
wc -c "$OUT"/fvc2002_db1_b.*
